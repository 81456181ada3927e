#pragma once

namespace korvesta {

// Whether two local paths that differ only in the letter case of ASCII letters name one file,
// as they do on Windows.
bool localPathsIgnoreCase();

} // namespace korvesta
