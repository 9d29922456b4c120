// Inside the toolkit only: the file types of a file dialog's filter.
#ifndef WZC_TOOLKIT_FILTER_H_
#define WZC_TOOLKIT_FILTER_H_

#include <string>
#include <vector>

#include "toolkit/system.h"

struct TFileType {
  std::string description;            // as written, trimmed
  std::vector<std::string> patterns;  // e.g. "*.wav", trimmed
  friend bool operator==(const TFileType&, const TFileType&) = default;
};

// The file types of a filter "description|pattern|...", a pattern listing
// several as "*.wav;*.wave"; none for an empty filter. Throws Exception for
// a description without a pattern: "filter 'Bin|': 'Bin' has no pattern".
std::vector<TFileType> ParseFilter(const AnsiString& filter);

#endif  // WZC_TOOLKIT_FILTER_H_
