#include "StandIns_Interpreter.h"

void App_ShowErrorMessage(bool, const std::string&, const std::string&, const std::string&) {}
void Var_Construct() {}
void Var_Destroy() {}
