#include "CommandInterpreter.h"

Interp_Location Interp_CurrentLocation;
Game_CommandInterpreter* Interp_CurrentRunner = nullptr;

void Interp_ResetLocation() {
  Interp_CurrentLocation = Interp_Location();
  Interp_CurrentRunner = nullptr;
}
