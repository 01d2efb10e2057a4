// The window's message receiver keeps the promises of every receiver (the same cases as a
// MessageThread's), with the Qt event loop of the test's main thread as the receiver's thread.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>

#include <functional>
#include <thread>

#include "support/receiver_contract.h"
#include "ui/qt_message_receiver.h"

namespace enqx {
namespace {

class QtReceiverRig {
  public:
    explicit QtReceiverRig(MessageHandler handler) : receiver_(std::move(handler)) {}
    MessageReceiver& receiver() { return receiver_; }
    // The main thread runs its event loop (and so the receiver) until `work` has ended.
    void FromOtherThread(const std::function<void()>& work) {
        QEventLoop loop;
        std::thread worker([&] {
            work();
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
    }
    void Close() { receiver_.Close(); }

  private:
    ui::QtMessageReceiver receiver_;
};
INSTANTIATE_TYPED_TEST_SUITE_P(OnQtEventLoop, ReceiverContract, QtReceiverRig);

}  // namespace
}  // namespace enqx

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
