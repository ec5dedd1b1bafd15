// Runs the .kdx reader and the plausibility test on arbitrary bytes; whatever a file holds,
// reading it must stay inside the record set. A set that was read must write back to a text
// that reads as the same set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/kdx_file.h"
#include "config/record_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  marvolen::ConfigRecordSet set;
  marvolen::ParseKdx(text, set);
  (void)marvolen::LooksLikeKdx(text);

  // Records and sum always survive a save and a reopen. Identity texts may differ (line breaks
  // are written as blanks), so they are not compared.
  marvolen::ConfigRecordSet again;
  marvolen::ParseKdx(marvolen::FormatKdx(set, marvolen::KdxSaveTime{}), again);
  if (again.records != set.records || again.RecordSum != set.RecordSum) std::abort();
  return 0;
}
