#include "app/PathCase.h"

namespace korvesta {

bool localPathsIgnoreCase()
{
    return false;
}

} // namespace korvesta
