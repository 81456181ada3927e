#pragma once

#include <QString>
#include <QStringView>

namespace korvesta {

// An address may carry a user name and password (http://user:pw@host/…), which the fetch sends
// to its host. Everywhere else the password is a secret: anything shown, printed or logged that
// may hold an address goes through maskPasswords, and only the user's own entry (the source list,
// the rule's settings section) keeps it.

// Whether the text holds an address with a password.
bool holdsPassword(QStringView text);
// The text with the password of every address in it shown as ***, as header values are:
// "【日线】http://kim:***@host/a". An entry, an address, a whole line alike; the text itself when
// it holds none.
QString maskPasswords(const QString& text);

} // namespace korvesta
