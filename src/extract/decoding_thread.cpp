/*
 * Runs a background thread that opens the archive, reads its items in order and hands them to one
 * consumer through a bounded queue. Each item goes out as an Item header, then data pieces of
 * about kPieceSize built from the reader's blocks, then ItemDone; the stream ends with End or
 * Failed. Put blocks the producer while the queue is over its byte or piece bound, and Take blocks
 * the consumer until a piece arrives or the thread finishes. Buffers handed back through Recycle
 * are reused by FreeBuffer, and the destructor sets stopping_ so a blocked Put returns false and
 * Run winds down before the join.
 */
#include "extract/decoding_thread.h"

#include <exception>
#include <utility>

namespace enqx {
namespace {

DecodedPiece Marker(DecodedPiece::Kind kind, std::string error = {}) {
    DecodedPiece piece;
    piece.kind = kind;
    piece.error = std::move(error);
    return piece;
}

DecodedPiece DataPiece(std::vector<char>&& data) {
    DecodedPiece piece;
    piece.kind = DecodedPiece::Data;
    piece.data = std::move(data);
    return piece;
}

}  // namespace

DecodingThread::DecodingThread(std::string archivePath)
    : archivePath_(std::move(archivePath)), thread_([this] { RunGuarded(); }) {}

DecodingThread::~DecodingThread() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

DecodedPiece DecodingThread::Take() {
    std::unique_lock guard(lock_);
    // Put checks this flag to decide whether a new piece is worth a notify.
    consumerWaiting_ = true;
    changed_.wait(guard, [this] { return !queue_.empty() || finished_; });
    consumerWaiting_ = false;
    // The thread finished without any last marker reaching the queue, so the consumer is still
    // told the archive failed.
    if (queue_.empty())
        return Marker(DecodedPiece::Failed, "the decoding ended early");
    DecodedPiece piece = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= piece.data.size();
    // Only a producer blocked in Put needs waking; the notify comes after unlocking so it does not
    // wake into a held lock.
    const bool wake = producerWaiting_;
    guard.unlock();
    if (wake)
        changed_.notify_all();
    return piece;
}

void DecodingThread::Recycle(DecodedPiece&& piece) {
    // Smaller buffers are dropped, so each buffer in free_ already holds a full piece without
    // growing.
    if (piece.data.capacity() < kPieceSize)
        return;
    piece.data.clear();
    std::lock_guard guard(lock_);
    free_.push_back(std::move(piece.data));
}

bool DecodingThread::Put(DecodedPiece&& piece) {
    const size_t bytes = piece.data.size();
    std::unique_lock guard(lock_);
    // An empty queue takes any piece, so a piece larger than the bound still gets through.
    while (!stopping_ && !queue_.empty() &&
           (queuedBytes_ + bytes > kQueuedBytes || queue_.size() >= kQueuedPieces)) {
        producerWaiting_ = true;
        changed_.notify_all();  // the consumer may still be waiting for a batch to gather
        changed_.wait(guard);
        producerWaiting_ = false;
    }
    if (stopping_)
        return false;
    queue_.push_back(std::move(piece));
    queuedBytes_ += bytes;
    // Waking the consumer only after kWakeBytes or kWakePieces gather batches its wakeups; a short
    // tail still arrives through the notify when the thread finishes.
    const bool wake =
        consumerWaiting_ && (queuedBytes_ >= kWakeBytes || queue_.size() >= kWakePieces);
    guard.unlock();
    if (wake)
        changed_.notify_all();
    return true;
}

std::vector<char> DecodingThread::FreeBuffer() {
    std::lock_guard guard(lock_);
    if (free_.empty()) {
        std::vector<char> buffer;
        buffer.reserve(kPieceSize);
        return buffer;
    }
    std::vector<char> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void DecodingThread::RunGuarded() {
    try {
        Run();
    } catch (const std::exception& e) {
        // Out of memory, most likely: the consumer hears of it as a failed archive.
        try {
            // Put can itself throw while queuing the marker, hence the inner catch.
            Put(Marker(DecodedPiece::Failed, e.what()));
        } catch (...) {
        }
    }
    {
        std::lock_guard guard(lock_);
        // Set only after any last Put, so Take drains every queued piece before it reports an
        // early end.
        finished_ = true;
    }
    changed_.notify_all();
}

void DecodingThread::Run() {
    ArchiveReader reader;
    if (!reader.ready() || !reader.Open(archivePath_)) {
        Put(Marker(DecodedPiece::Failed,
                   "can not open the file as archive: " + reader.ErrorText()));
        return;
    }
    for (;;) {
        DecodedPiece header = Marker(DecodedPiece::Item);
        const ReadResult next = reader.Next(header.item);
        if (next != ReadResult::Ok) {
            Put(next == ReadResult::End ? Marker(DecodedPiece::End)
                                        : Marker(DecodedPiece::Failed, reader.ErrorText()));
            return;
        }
        const bool file = header.item.kind == ItemKind::File;
        if (!Put(std::move(header)))
            return;
        std::vector<char> buffer;  // taken when the first block comes
        while (file) {
            const void* block = nullptr;
            size_t size = 0;
            const ReadResult read = reader.ReadBlock(block, size);
            if (read == ReadResult::Failed) {
                Put(Marker(DecodedPiece::ItemFailed, reader.ErrorText()));
                return;
            }
            if (read == ReadResult::End)
                break;
            // Fills up to kPieceSize before sending. A block that is larger on its own still goes
            // out whole, because the buffer is flushed only when it is non-empty.
            if (!buffer.empty() && buffer.size() + size > kPieceSize &&
                !Put(DataPiece(std::exchange(buffer, {}))))
                return;
            if (buffer.capacity() == 0)
                buffer = FreeBuffer();
            const char* bytes = static_cast<const char*>(block);
            buffer.insert(buffer.end(), bytes, bytes + size);
        }
        if (!buffer.empty() && !Put(DataPiece(std::exchange(buffer, {}))))
            return;
        Recycle(DataPiece(std::move(buffer)));  // unused, when the item was empty
        if (!Put(Marker(DecodedPiece::ItemDone)))
            return;
    }
}

}  // namespace enqx
