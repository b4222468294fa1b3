// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/piece_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/parallel.h"
#include "storage/base_writer.h"
#include "storage/format_tuning.h"

namespace base_format {
namespace {

// Records [begin, end) of an array, bytes long when encoded.
struct Piece {
  size_t begin;
  size_t end;
  size_t bytes;
};

// records cut into consecutive pieces of at most pieceBytes, or of one
// record where that is larger. Each thread cuts its own share, so a piece
// ends at a share's end and may be short there.
std::vector<Piece> CutIntoPieces(std::span<const CPhraseRecord> records,
                                 size_t pieceBytes) {
  const unsigned parts = ThreadsFor(records.size(), tuning::kMinRecordsPerThread, kMaxMemoryThreads);
  std::vector<std::vector<Piece>> cuts(parts);
  RunParallel(parts, [&](unsigned k) {
    const size_t from = records.size() * k / parts;
    const size_t to = records.size() * (k + 1) / parts;
    Piece piece{from, from, 0};
    for (size_t i = from; i < to; ++i) {
      const size_t bytes = RecordSize(records[i]);
      if (piece.bytes > 0 && piece.bytes + bytes > pieceBytes) {
        cuts[k].push_back(piece);
        piece = Piece{i, i, 0};
      }
      piece.end = i + 1;
      piece.bytes += bytes;
    }
    if (piece.end > piece.begin) cuts[k].push_back(piece);
  });
  std::vector<Piece> pieces;
  for (const std::vector<Piece>& cut : cuts) {
    pieces.insert(pieces.end(), cut.begin(), cut.end());
  }
  return pieces;
}

// A buffer that keeps its memory from one piece to the next and is never
// filled with anything but a piece's bytes.
class PieceBuffer {
 public:
  char* Room(size_t bytes) {
    if (bytes > capacity_) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<char[]>(bytes);
      capacity_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
};

std::string_view EncodePiece(std::span<const CPhraseRecord> records,
                             const Piece& piece, PieceBuffer& buffer) {
  char* out = buffer.Room(piece.bytes);
  auto* at = reinterpret_cast<unsigned char*>(out);
  for (size_t i = piece.begin; i < piece.end; ++i) at = PutRecord(records[i], at);
  return std::string_view(out, piece.bytes);
}

}  // namespace

size_t EncodeInPieces(std::span<const CPhraseRecord> records,
                      size_t pieceBytes, const PieceFn& put) {
  const std::vector<Piece> pieces = CutIntoPieces(records, pieceBytes);
  const size_t count = pieces.size();
  const unsigned encoders = static_cast<unsigned>(std::min<size_t>(
      std::min(ThreadsFor(records.size(), tuning::kMinRecordsPerThread, kMaxMemoryThreads),
               tuning::kMaxEncoders),
      count > 0 ? count - 1 : 0));
  size_t given = 0;
  if (encoders <= 1) {
    PieceBuffer buffer;
    for (const Piece& piece : pieces) {
      if (piece.bytes == 0) continue;
      if (!put(EncodePiece(records, piece, buffer))) break;
      given += piece.bytes;
    }
    return given;
  }

  // Piece c is encoded into slot c % slots.size() once piece c - slots
  // has been put, and put once it is there; so the encoders run ahead of
  // put by at most the slots, and a slot that put is reading is never
  // written. An encoder takes the lowest piece no one has taken, so the
  // piece put waits for is always in hand or done.
  struct Slot {
    PieceBuffer buffer;
    std::string_view bytes;
    size_t piece = SIZE_MAX;  // the piece the slot holds ready
  };
  std::vector<Slot> slots(encoders + tuning::kSlotsAhead);
  std::mutex lock;
  std::condition_variable changed;
  size_t done = 0;    // pieces put
  bool stop = false;  // put said no, or something threw
  std::atomic<size_t> next{0};
  auto halt = [&] {
    {
      const std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    changed.notify_all();
  };

  auto encode = [&] {
    for (size_t c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
      Slot& slot = slots[c % slots.size()];
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || done + slots.size() > c; });
        if (stop) return;
      }
      slot.bytes = EncodePiece(records, pieces[c], slot.buffer);
      {
        const std::lock_guard<std::mutex> hold(lock);
        slot.piece = c;
      }
      changed.notify_all();
    }
  };
  auto write = [&] {
    for (size_t c = 0; c < count; ++c) {
      Slot& slot = slots[c % slots.size()];
      // A piece no encoder has taken yet is encoded here: every earlier
      // one is put, so its slot is free. So the save ends even when no
      // encoder thread could be started and the encoders run after it.
      size_t untaken = c;
      if (next.compare_exchange_strong(untaken, c + 1)) {
        slot.bytes = EncodePiece(records, pieces[c], slot.buffer);
        slot.piece = c;
      }
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || slot.piece == c; });
        if (stop) return;
      }
      if (!slot.bytes.empty() && !put(slot.bytes)) {
        halt();
        return;
      }
      given += slot.bytes.size();
      {
        const std::lock_guard<std::mutex> hold(lock);
        done = c + 1;
      }
      changed.notify_all();
    }
  };
  RunParallel(encoders + 1, [&](unsigned k) {
    try {
      k == 0 ? write() : encode();
    } catch (...) {
      halt();
      throw;
    }
  });
  return given;
}

}  // namespace base_format
