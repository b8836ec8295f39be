#pragma once
// A compile's outcome travels from the worker to the window through queued
// signals under the name "orvane::AllocationOutcome".

#include <QMetaType>

#include "AllocationOutcome.h"

Q_DECLARE_METATYPE(orvane::AllocationOutcome)

namespace orvane::app {

inline void RegisterAllocationOutcomeMetaType()
{
    static const int id = qRegisterMetaType<orvane::AllocationOutcome>("orvane::AllocationOutcome");
    (void)id;
}

} // namespace orvane::app
