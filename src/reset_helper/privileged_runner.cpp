#include "reset_helper/privileged_runner.h"

#include "reset_helper/reset_engine.h"

// The engine passes the empty list: nothing is run or written. Running a list
// of commands with administrator rights needs the administrator script runner
// of the main program, which the helper does not have.
bool resetEnginev2021r5::runMainCommands(const std::vector<CommandPair> &pairs)
{
    if (pairs.empty())
        return true;
    handleError("Failed: commands that need administrator rights cannot be run by the helper");
    exitStatus = exitStatusValues::failed;
    return false;
}
