/*
 * Reads Game.dat from the data folder into the global BasicData, then turns those settings into
 * one JSON object; when the read returns anything but 1, json is left untouched.
 */
#include "BasicData.h"
#include "DumpKinds.h"
#include "Globals.h"
#include "Json.h"

namespace dump {

bool DumpBasic(std::string& json, std::string& error) {
  const std::string path = Data_FolderPath + "BasicData/Game.dat";
  if (BasicData_ReadGameDat(path, true) != 1) {
    error = "cannot read " + path;
    return false;
  }
  const Game_BasicData& d = BasicData;
  Object o;
  o.Text("kind", "basic")
      .Numbers("settingBytes", d.settingBytes)
      .Numbers("settingWords", d.settingWords)
      .Number("utf8Flag", d.utf8Flag)
      .Texts("strings", d.strings);
  json = o.Str();
  return true;
}

}  // namespace dump
