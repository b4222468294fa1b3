// SPDX-License-Identifier: GPL-3.0-or-later
// An answer index taken back from any bytes: refused, or an index whose
// every search asks only for records it holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/answer_index.h"
#include "engine/index_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  const std::optional<index_image::Outline> outline = index_image::Inspect(image);
  if (!outline) return 0;
  IndexContents contents;
  if (!index_image::Restore(image, outline->records, contents)) return 0;
  const int records = contents.Size();
  AnswerIndex index;
  index.Adopt(std::move(contents));
  // Every word of the vocabulary, alone and with the next.
  const IndexContents& held = index.contents();
  for (size_t id = 0; id < held.vocabulary.size() && id < 64; ++id) {
    SearchQuery query;
    query.words.push_back({held.vocabulary.Text(id), 1});
    if (id + 1 < held.vocabulary.size()) query.words.push_back({held.vocabulary.Text(id + 1), 2});
    query.contextWords.push_back({held.vocabulary.Text(id), 1});
    query.contextSlots = 2;
    index.FindBest(query, [&](int record, int) {
      if (record < 0 || record >= records) std::abort();
      return record % 5;
    });
  }
  return 0;
}
