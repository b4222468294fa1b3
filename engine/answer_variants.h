// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_ANSWER_VARIANTS_H_
#define VAZ_ENGINE_ANSWER_VARIANTS_H_

#include "base/cstring.h"
#include "engine/field_text.h"

// Returns the first variant of answers and rotates it to the end.
CString TakeNextAnswer(CString& answers);
CString TakeNextAnswer(FieldText& answers);

#endif  // VAZ_ENGINE_ANSWER_VARIANTS_H_
