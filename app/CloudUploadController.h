#pragma once
// "Cloud Evaluation": asks whether to submit the open backup for remote
// analysis, warns that it takes time, and starts an UploadDataThread. With
// no backup open it says so and starts nothing; while an upload of this
// window runs it starts no second one (the stop command ends one upload).

#include <QObject>
#include <QPointer>
#include <QThread>

#include "WindowContext.h"

class CloudUploadController : public QObject {
    Q_OBJECT
public:
    CloudUploadController(const WindowContext& context, QObject* parent);

    void CloudUpload();
    bool isUploading() const { return worker_ && !worker_->isFinished(); }
    // What "Cloud Evaluation" asks before sending `backup` of `size` bytes.
    static QString Question(const QString& backup, quint64 size);

private:
    WindowContext context_;
    QPointer<QThread> worker_;
};
