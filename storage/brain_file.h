#ifndef VAZ_STORAGE_BRAIN_FILE_H_
#define VAZ_STORAGE_BRAIN_FILE_H_

#include "base/cstring.h"

class CBrain;

// Reads the knowledge base fileName into brain, replacing its records. False
// when the file cannot be opened or read; the records then stay as they were.
bool LoadFromFile(CBrain& brain, const CString& fileName);

// Writes brain's records 0..recordCount-1 to fileName (nothing at all when
// there are none). Throws FileError when the file cannot be written; the old
// file is then left intact.
void SaveToFile(CBrain& brain, const CString& fileName);

#endif  // VAZ_STORAGE_BRAIN_FILE_H_
