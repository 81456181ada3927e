#pragma once

#include "Command.h"

#include <QStringList>
#include <QTextStream>

namespace korvesta::cli {

// Runs one command line (arguments include the program name); returns the exit code.
int run(const QStringList& arguments);
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);
int run(const QStringList& arguments, Io& io);

} // namespace korvesta::cli
