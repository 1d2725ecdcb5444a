#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace ui {

// Runs `work` later on the thread `context` lives in, through its event
// queue; callable from any thread (the playback thread's reports, errors,
// files forwarded by a second start). Qt drops the call if `context` is gone
// by then.
template <typename Work>
void QueueOnThreadOf(QObject* context, Work work) {
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace ui
