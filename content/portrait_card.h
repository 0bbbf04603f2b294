// The "turn your phone" card: over every scene while the window is taller than wide (a phone
// held upright, a narrow browser window), where the landscape layouts would not fit.
#pragma once

namespace content {

// Creates the card's canvas once, kept across scene loads (the boot scene calls it).
void InstallPortraitCard();

}  // namespace content
