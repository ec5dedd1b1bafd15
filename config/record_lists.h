// Item lists of the record fields that index a list: the editor's drop-down and check lists and
// the decoded text of a configuration both take their items from here, in the order the
// device's values index them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace marvolen::lists {

using ItemList = std::vector<const char*>;

const ItemList& UpsMode();              // record 29 mode, UPS
const ItemList& CpsMode();              // record 29 mode, CPS
const ItemList& SplitwattConditions();  // record 28 bits 0-3
const ItemList& PanelConfig();          // record 175 bits 0-4: configurations the panel may change
const ItemList& PanelCommands();        // record 175 bits 11-14: commands the panel may give
const ItemList& SynchSpeed();           // record 38 high byte, Hz/s
const ItemList& BypassMode();
const ItemList& FrequencyTolerance();   // record 38 low byte, %
const ItemList& Sensitivity();          // record 28 bits 14-15
const ItemList& ChargingAlgorithm();    // the battery page's algorithm choice
const ItemList& InternalCharger();      // earlier series, A
const ItemList& Minutes();              // quarter hours of the battery test schedule
const ItemList& InputFunction();        // record 167 function (entry 5 depends on the product)
const ItemList& RepoFunction();
const ItemList& FourOutputs();          // outputs 1 and 3 of the four-output card
const ItemList& FourOutputsSecond();    // output 2: the first two entries swapped
const ItemList& FourthOutput();         // output 4
const ItemList& EightOutputs();         // functions 0-29 of the eight-output card

// `"item"` for an index of a list, or "index N (no item)".
std::string QuotedItem(const ItemList& list, unsigned index);

}  // namespace marvolen::lists
