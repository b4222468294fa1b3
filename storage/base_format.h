// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_STORAGE_BASE_FORMAT_H_
#define VAZ_STORAGE_BASE_FORMAT_H_

// The knowledge base file as a whole: its layout and the constants the
// reader and the writer share (base_layout.h), reading (base_reader.h),
// writing (base_writer.h), the save's pipeline (piece_pipeline.h) and the
// phrases a merge compares (phrase_reader.h). Code that needs only one of
// them includes that one.

#include "storage/base_layout.h"
#include "storage/base_reader.h"
#include "storage/base_writer.h"
#include "storage/phrase_reader.h"
#include "storage/piece_pipeline.h"

#endif  // VAZ_STORAGE_BASE_FORMAT_H_
