/*
 * Answers yes to both: neither letter case nor slash direction matters.
 */
#include "app/PathCase.h"

namespace korvesta {

bool localPathsIgnoreCase()
{
    return true;
}

bool localPathsTakeEitherSlash()
{
    return true;
}

} // namespace korvesta
