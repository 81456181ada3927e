#pragma once

namespace korvesta {

// Whether two local paths that differ only in the letter case of ASCII letters name one file,
// as they do on Windows.
bool localPathsIgnoreCase();
// Whether '/' and a backslash are one separator in a local path, as on Windows.
bool localPathsTakeEitherSlash();

} // namespace korvesta
