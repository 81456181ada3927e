#pragma once

#include <QIODevice>

#include <memory>

namespace korvesta::cli {

enum class StandardStream { Output, Error };

// A write-only device over stdout or stderr that takes UTF-8. A Windows console gets the text as
// Unicode, so that Chinese task lines read right whatever its code page; a file or pipe gets the
// UTF-8 bytes unchanged, on every system.
std::unique_ptr<QIODevice> openStandardStream(StandardStream which);

} // namespace korvesta::cli
