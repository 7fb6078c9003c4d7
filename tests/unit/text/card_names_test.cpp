#include "text/card_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CardName, EveryNameACardCannotHoldGetsOneThatItCan) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      // Names a card holds stay byte for byte, accents and brackets too.
      {"Kick_01.wav", "Kick_01.wav"},
      {"Crème [Hard] (2).wav", "Crème [Hard] (2).wav"},
      {"Drums_[TrackData]", "Drums_[TrackData]"},
      {".hidden", ".hidden"},
      {"CONSOLE.wav", "CONSOLE.wav"},
      {"COM10.wav", "COM10.wav"},
      {"Con Brio.wav", "Con Brio.wav"},
      // Characters neither FAT32 nor exFAT stores.
      {"Kick: Hard?.wav", "Kick_ Hard_.wav"},
      {"a\\b.wav", "a_b.wav"},
      {"<Clap>|*\".wav", "_Clap____.wav"},
      {"Tab\tHit\x01.wav", "Tab_Hit_.wav"},
      {"del\x7F.wav", "del_.wav"},
      // What the card drops on the way: leading spaces, trailing dots and
      // spaces.
      {" Snare.wav", "Snare.wav"},
      {"  Snare.wav  ", "Snare.wav"},
      {"Kicks.", "Kicks"},
      {"Kicks . .", "Kicks"},
      {"Snares ", "Snares"},
      // Windows' device names, with or without an extension, in any case.
      {"CON.wav", "CON_.wav"},
      {"nul", "nul_"},
      {"Aux.tar.gz", "Aux_.tar.gz"},
      {"com1.wav", "com1_.wav"},
      {"LPT9", "LPT9_"},
      {"COM\xC2\xB9.wav", "COM\xC2\xB9_.wav"},
      // A name with nothing left.
      {"...", "_"},
      {"   ", "_"},
      {"", "_"},
      // Bytes that are not text pass through.
      {"Kick\xFF.wav", "Kick\xFF.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::card_name(c.in), c.want) << c.in;
    // The rule gives a name it leaves alone.
    EXPECT_TRUE(text::card_holds(text::card_name(c.in))) << c.in;
  }
}

TEST(CardName, NamesThatDifferInLetterCaseAreOneNameOnACard) {
  EXPECT_EQ(text::card_key("Kick.WAV"), text::card_key("kick.wav"));
  EXPECT_EQ(text::card_key("ÉTÉ.wav"), text::card_key("été.wav"));
  EXPECT_NE(text::card_key("Kick 2.wav"), text::card_key("Kick.wav"));
}

}  // namespace
