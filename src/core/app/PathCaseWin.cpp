#include "app/PathCase.h"

namespace korvesta {

bool localPathsIgnoreCase()
{
    return true;
}

} // namespace korvesta
