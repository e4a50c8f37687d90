// What the programs say about themselves: the product's name and version and
// who made it. Fixed when the programs are built: the version by the project's
// version in the top CMakeLists.txt, the maker's details by the QP_MAKER_*
// cache settings (README, "Settings for distributors"). The version resources
// of msgboard.exe and pwdseal.exe are made from the same values.
// Every text lives as long as the program.
#pragma once

namespace common {

const char* productName();      // "Quillpost"
const char* productVersion();   // "1.0.0"
const char* makerName();        // the about box's author, also the company name of the version resources
const char* makerInstantMessaging();  // label and number, "即时通讯：80516273"; may be empty
const char* makerEmail();
const char* makerWebAddress();

}  // namespace common
