#pragma once

#include <memory>

#include "rutil/Data.hxx"
#include "rutil/FlatHashMap.hxx"

namespace resip {

class TransactionState;

// The client or the server transactions of a transaction controller, by
// transaction key. Entries move as the map changes; each transaction stays
// where it is, so pointers to a TransactionState outlive any insert or
// erase but its own.
using TransactionMap = FlatHashMap<Data, std::unique_ptr<TransactionState>>;

}  // namespace resip
