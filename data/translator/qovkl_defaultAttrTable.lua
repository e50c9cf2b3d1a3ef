-- The attribute table used when no driver table can be loaded: it knows no attribute.
local qovkl_defaultAttrTable = {}

function qovkl_defaultAttrTable.getAttribute(attrID)
  return nil
end

return qovkl_defaultAttrTable
