#pragma once
// "1 file", "3 files": a count with its noun in the number it takes.

#include <QString>

inline QString CountedNoun(quint64 count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}
