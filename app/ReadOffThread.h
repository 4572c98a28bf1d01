// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A read that may wait (Hamlib's rig models, a rig that does not answer),
// done on a thread of its own for a page of the setup dialog, so that the
// dialog never waits for it. What it read reaches the page on the page's
// thread, and only while the page exists.
//
// The read runs on a plain std::thread: it must hold no Qt state of the
// thread's own (no QRegularExpression, whose thread-local data faults with
// MinGW as the thread ends).

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zarvo {

// Shared by a page and the threads that read for it: a thread posts what it
// read to `page` under the lock, and the page clears `page` under the lock
// as it goes (in its destructor). Posted and not yet run, the delivery goes
// with the page.
template <class Page>
struct PageDelivery {
    std::mutex mutex;
    Page* page = nullptr;
};

// Runs `read` on a thread of its own and hands what it returned, or the
// message of what it raised, to `deliver(page, result, failure)` on the
// page's thread, while the page exists. A thread that cannot be started is
// delivered at once as the failure.
template <class Page, typename Read, typename Deliver>
void readOffThread(Page* page, std::shared_ptr<PageDelivery<Page>> delivery, Read read, Deliver deliver)
{
    using Result = decltype(read());
    auto run = [read = std::move(read), deliver, delivery] {
        Result result{};
        QString failure;
        try {
            result = read();
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
        } catch (...) {
            failure = QCoreApplication::translate("zarvo::OutputPage", "an unknown error");
        }
        const std::lock_guard guard(delivery->mutex);
        if (Page* target = delivery->page) {
            QMetaObject::invokeMethod(
                target, [target, deliver, result, failure] { deliver(target, result, failure); },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& error) {
        deliver(page, Result{}, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace zarvo
