// The player and its five followers: construction, trailing and lockstep, gathering, the save
// record.
#include <algorithm>

#include "CurrentMap.h"
#include "DataReader.h"
#include "MapInternal.h"
#include "presentation/SystemState.h"

Game_Player::Game_Player() {
  Character_SetGraphic(*this, std::string());
  isPlayer = 1;
  slideOnDiagonal = 1;
  SetShadowNumber(static_cast<uint8_t>(SystemState.playerShadow));
  loadedShadow = -1;
  route.commands.clear();
  // A follower's id comes from its index: index 0 gets -3 and index 4 gets -7, so the order of the
  // list must not change.
  for (size_t i = 0; i < followers.size(); ++i) {
    Game_Character& f = followers[i];
    f.passThrough = 1;
    f.isFollower = 1;
    f.id = -3 - static_cast<int32_t>(i);
  }
}

void Game_Player::Refresh() { Player_Refresh(*this); }

void Player_Refresh(Game_Player& p) {
  p.opacity = 255;
  p.blendMode = 0;
}

void Player_Construct() { Player = Game_Player(); }

void Player_Destroy(Game_Player& p) {
  for (Game_Character& f : p.followers) Character_Destroy(f);
  // Swapping with an empty vector frees the storage, which clear() would keep. Later loops over
  // the list then simply do nothing.
  std::vector<Game_Character>().swap(p.followers);
  Character_Destroy(p);
}

void Player_GatherFollowers() {
  for (Game_Character& f : Player.followers) {
    f.halfX = Player.halfX;
    f.halfY = Player.halfY;
    f.quarterX = Player.quarterX;
    f.quarterY = Player.quarterY;
    f.pixelOffsetX = Player.pixelOffsetX;
    f.pixelOffsetY = Player.pixelOffsetY;
  }
  // The hundred zeros stand for steps not taken: Player_UpdateFollowers ignores direction 0, so
  // gathered followers wait on the player's cell until real steps reach their index. The emptied
  // pixel histories hold them still in the same way.
  Player.stepHistory.assign(100, 0);
  Player.pixelHistoryX.clear();
  Player.pixelHistoryY.clear();
}

// Each follower repeats what the player did some entries ago. The histories are read from the
// front and trimmed at the back, so new entries have to go in at the front. In lockstep there is
// no delay and the followers take one common move.
void Player_UpdateFollowers() {
  Game_Player& p = Player;
  const Game_SystemState& s = SystemState;
  const int64_t spacing = std::max<int64_t>(1, s.followerSpacing);
  // With followerSpacing 1, follower 1 reads step entry 1 and pixel entry 3, and follower 5 reads
  // 5 and 15. The 18 pixel entries kept per unit of spacing leave room for that last read.
  const int64_t pixelSpacing = std::max<int64_t>(1, 3 * int64_t{s.followerSpacing});
  const int64_t w2 = 2 * int64_t{CurrentMap.width}, h2 = 2 * int64_t{CurrentMap.height};
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  for (size_t n = 0; n < p.followers.size(); ++n) {
    Game_Character& f = p.followers[n];
    const int64_t i = static_cast<int64_t>(n) + 1;
    if (s.followersActive) f.speed = p.speed;
    const int32_t entry = n < s.followerShadows.size() ? s.followerShadows[n] : -1;
    if (entry == -1) f.SetShadowNumber(static_cast<uint8_t>(s.playerShadow));
    else if (entry < -1) f.SetShadowNumber(255);
    else f.SetShadowNumber(static_cast<uint8_t>(entry));
    if (s.followersActive && p.stepped) {
      int32_t d = 0;
      if (p.followersLockstep) d = p.lockstepDirection;
      else if (i * spacing < static_cast<int64_t>(p.stepHistory.size()))
        d = p.stepHistory[static_cast<size_t>(i * spacing)];
      // Zeros from a fresh history and the centre direction 5 are no step, so the follower stays
      // put.
      if (d >= 1 && d <= 9 && d != 5) Character_Step(f, d, true);
    }
    if (s.followersActive && p.pixelMovedThisFrame) {
      int32_t dx = 0, dy = 0;
      const size_t size = std::min(p.pixelHistoryX.size(), p.pixelHistoryY.size());
      if (p.followersLockstep) {
        if (size > 1) {
          dx = p.pixelHistoryX[0];
          dy = p.pixelHistoryY[0];
        }
      } else if (i * pixelSpacing < static_cast<int64_t>(size)) {
        dx = p.pixelHistoryX[static_cast<size_t>(i * pixelSpacing)];
        dy = p.pixelHistoryY[static_cast<size_t>(i * pixelSpacing)];
      }
      Character_MoveByPixels(f, dx, dy);
      Character_DirectionFromAngle(f, dx, dy);
    }
    Character_UpdateStep(f);
    // A position is wrapped only when quarterX sits exactly on the half cell, since in mid-step
    // the two differ. On a looping map 20 wide with 32-pixel tiles, halfX 40 and quarterX 2560
    // both become 0.
    if (CurrentMap.loopX && w2 > 0 && int64_t{f.quarterX} == f.halfX * cell &&
        (f.halfX < 0 || f.halfX >= w2)) {
      f.halfX = static_cast<int32_t>(Map_Wrap(f.halfX, w2));
      f.quarterX = Map_Sat(f.halfX * cell);
    }
    if (CurrentMap.loopY && h2 > 0 && int64_t{f.quarterY} == f.halfY * cell &&
        (f.halfY < 0 || f.halfY >= h2)) {
      f.halfY = static_cast<int32_t>(Map_Wrap(f.halfY, h2));
      f.quarterY = Map_Sat(f.halfY * cell);
    }
  }
  if (p.stepped && !p.followersLockstep && !p.stepHistory.empty()) p.stepHistory.pop_back();
  // The pixel histories are trimmed in both modes: in lockstep nothing else would bound them.
  if (p.pixelMovedThisFrame) {
    const size_t keep = static_cast<size_t>(std::max<int64_t>(0, int64_t{s.followerSpacing} * 18));
    while (p.pixelHistoryX.size() > keep) p.pixelHistoryX.pop_back();
    while (p.pixelHistoryY.size() > keep) p.pixelHistoryY.pop_back();
  }
  // Cleared only after the loop, because all followers read the same two flags; left set, they
  // would repeat the move on the next call.
  p.stepped = 0;
  p.pixelMovedThisFrame = 0;
}

bool Player_Save() {
  Data_Buffer& b = Data_Save;
  Character_Save(Player);
  Data_WriteInt32(b, static_cast<int32_t>(Player.followers.size()));
  for (const Game_Character& f : Player.followers) Character_Save(f);
  Data_WriteUInt8(b, Player.followersLockstep);
  Data_WriteUInt8(b, Player.stepped);
  Data_WriteInt32(b, static_cast<int32_t>(Player.stepHistory.size()));
  for (int32_t d : Player.stepHistory) Data_WriteInt32(b, d);
  // Only complete x and y pairs are written, so a longer list loses its unmatched tail.
  const size_t m = std::min(Player.pixelHistoryX.size(), Player.pixelHistoryY.size());
  Data_WriteInt32(b, static_cast<int32_t>(m));
  for (size_t k = 0; k < m; ++k) {
    Data_WriteInt32(b, Player.pixelHistoryX[k]);
    Data_WriteInt32(b, Player.pixelHistoryY[k]);
  }
  return true;
}

namespace {

bool Fail() {
  Data_Save.overrun = 1;
  return false;
}

}  // namespace

// Reads in the order Player_Save writes, so the two must change together. A failure returns at
// once and leaves the fields read so far in Player.
bool Player_Load() {
  Data_Buffer& b = Data_Save;
  if (!Character_Load(Player)) return false;
  int32_t count = 0;
  // A character record takes far more than 64 bytes, so that many must remain per follower.
  if (!Map_ReadSaveCount(&count, 64)) return Fail();
  // The party always has five followers: records beyond them are read and dropped, missing ones
  // keep their current state, so follower ids -3 to -7 always name one.
  for (int32_t i = 0; i < count; ++i) {
    Game_Character spare;
    Game_Character& f = static_cast<size_t>(i) < Player.followers.size()
                            ? Player.followers[static_cast<size_t>(i)]
                            : spare;
    if (!Character_Load(f)) return false;
  }
  if (!Data_ReadUInt8(b, &Player.followersLockstep) || !Data_ReadUInt8(b, &Player.stepped))
    return Fail();
  int32_t n = 0;
  if (!Map_ReadSaveCount(&n, 4)) return Fail();
  Player.stepHistory.assign(static_cast<size_t>(n), 0);
  for (int32_t& d : Player.stepHistory)
    if (!Data_ReadInt32(b, &d)) return Fail();
  // Records with a lower format number carry no pixel histories, and the lists then keep what they
  // had. Each pair takes two 32-bit values, hence 8 bytes.
  if (b.formatNumber >= 138) {
    if (!Map_ReadSaveCount(&n, 8)) return Fail();
    Player.pixelHistoryX.assign(static_cast<size_t>(n), 0);
    Player.pixelHistoryY.assign(static_cast<size_t>(n), 0);
    for (int32_t k = 0; k < n; ++k)
      if (!Data_ReadInt32(b, &Player.pixelHistoryX[static_cast<size_t>(k)]) ||
          !Data_ReadInt32(b, &Player.pixelHistoryY[static_cast<size_t>(k)]))
        return Fail();
  }
  return true;
}
