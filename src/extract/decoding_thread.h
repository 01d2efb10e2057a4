// Decodes a 7z archive on a thread of its own, so that decoding and writing the items (on the
// caller's thread) overlap. The decoded data comes in pieces of up to kPieceSize bytes, gathered
// from the reader's smaller blocks; at most kQueuedBytes of data (and kQueuedPieces pieces) wait at
// any time, which bounds the memory this adds. The consumer is woken once a batch has gathered
// rather than for every piece: an archive of many small items would otherwise cost the decoding a
// wake-up per header.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/archive_reader.h"

namespace enqx {

struct DecodedPiece {
    enum Kind {
        Item,        // the header of the next item, in `item`
        Data,        // the next `data` of the current item
        ItemDone,    // the current item's data is complete and checked
        ItemFailed,  // the current item's data could not be read; `error` says why
        End,         // no more items
        Failed,      // the archive could not be read; `error` says why
    };
    Kind kind = End;
    ArchiveItem item;
    std::vector<char> data;
    std::string error;
};

class DecodingThread {
  public:
    static constexpr size_t kPieceSize = 1 << 20;
    static constexpr size_t kQueuedBytes = 4 * kPieceSize;
    static constexpr size_t kQueuedPieces = 256;  // headers and markers carry no data
    // A waiting consumer is woken when this much data or this many pieces are queued.
    static constexpr size_t kWakeBytes = kPieceSize;
    static constexpr size_t kWakePieces = 64;

    explicit DecodingThread(std::string archivePath);
    // Stops the decoding (when it has not ended) and waits for the thread.
    ~DecodingThread();
    DecodingThread(const DecodingThread&) = delete;
    DecodingThread& operator=(const DecodingThread&) = delete;

    // The next piece, waiting for it. After End, Failed or ItemFailed nothing more comes.
    DecodedPiece Take();
    // Hands a piece's buffer back for reuse.
    void Recycle(DecodedPiece&& piece);

  private:
    void RunGuarded();
    void Run();
    // Queues a piece, waiting for room; false when the consumer has gone.
    bool Put(DecodedPiece&& piece);
    std::vector<char> FreeBuffer();

    const std::string archivePath_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<DecodedPiece> queue_;
    size_t queuedBytes_ = 0;
    bool consumerWaiting_ = false;
    bool producerWaiting_ = false;
    std::vector<std::vector<char>> free_;
    bool stopping_ = false;
    bool finished_ = false;  // the thread has nothing more to put
    std::thread thread_;
};

}  // namespace enqx
