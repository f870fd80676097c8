#pragma once

// What the ffmpeg suites share: a recorder of one job's callbacks.
#include "engine/FFmpeg.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>

using FFmpeg::Job;

// Collects one job's callbacks and where they ran.
struct Recorder
{
    QList<double> progress;
    QList<JobResult> finished;
    bool offMainThread = false;

    Job::Progress onProgress()
    {
        return [this](double value) {
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            progress << value;
        };
    }
    Job::Finished onFinished()
    {
        return [this](const JobResult &result) {
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            finished << result;
        };
    }
};
