/*
 * Answers no to both: letter case and slash direction distinguish paths.
 */
#include "app/PathCase.h"

namespace korvesta {

bool localPathsIgnoreCase()
{
    return false;
}

bool localPathsTakeEitherSlash()
{
    return false;
}

} // namespace korvesta
