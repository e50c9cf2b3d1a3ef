// The driver-wide table of model records, keyed by the PCI subsystem id. Records are built on
// first demand, shared by every module of a model and destroyed at unload.
#pragma once

#include <cstdint>

#include "qoapal/kernel/keyed_object_map.h"
#include "qoapal/status.h"
#include "qozr9_driver/zr9_model_record.h"

class ZR9ModelTable {
public:
    // Creates the table's mutex; a failure stays in the table's status and fails every get.
    ZR9ModelTable() noexcept;
    ~ZR9ModelTable();
    ZR9ModelTable(const ZR9ModelTable&) = delete;
    ZR9ModelTable& operator=(const ZR9ModelTable&) = delete;

    // The record of the product id, or none: a product id outside the nine models gives none and
    // leaves the status as it was. Nothing happens when the status already holds an error.
    ZR9ModelRecord* get(uint32_t productId, nQOAPALS100::tStatus& status) noexcept;
    // Destroys every record, smallest product id first.
    void clear() noexcept;

    const nQOAPALS100::tStatus& status() const noexcept { return status_; }

    // The driver's table: built by constructStatic (an entry of the driver's static constructor
    // table), which registers its destruction at unload. None outside that span.
    static ZR9ModelTable* instance() noexcept;
    static void constructStatic() noexcept;

private:
    nQOAPALS100::tStatus status_;
    nQOAPAL000::tKeyedObjectMap map_;  // its mutex is the table's mutex
};
