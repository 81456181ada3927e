#include "ConsoleStream.h"

#include <QFile>

#include <cstdio>

namespace korvesta::cli {

std::unique_ptr<QIODevice> openStandardStream(StandardStream which)
{
    auto file = std::make_unique<QFile>();
    // Unbuffered, so that the order of stdout and stderr lines is the order they were written.
    (void)file->open(which == StandardStream::Output ? stdout : stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return file;
}

} // namespace korvesta::cli
