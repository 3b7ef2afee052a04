#pragma once

#include "browser/filesearch.h"

#include <QDir>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Runs `action` in the thread of `context` (the window) the first time the
// search's walk is about to enter `dir`. The walk waits for it, and then
// takes note of a Cancel pressed or the window closed, so a test can act at
// a given directory.
inline void onceAtDirectory(FileSearch &search, QObject *context, const QString &dir, std::function<void()> action)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    search.setVisitHook([dir = QDir::cleanPath(dir), action = std::move(action), done, context](const QString &entered) {
        if (QDir::cleanPath(entered) == dir && !done->exchange(true))
            QMetaObject::invokeMethod(context, action, Qt::BlockingQueuedConnection);
    });
}
