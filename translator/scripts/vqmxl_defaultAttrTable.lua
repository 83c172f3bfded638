-- The attribute table used when no driver attribute table loads: it knows
-- no attribute, so every attribute is shown by its id.
vqmxl_defaultAttrTable = { encoding = "utf-8" }

function vqmxl_defaultAttrTable.getAttribute(attrID)
  return nil
end

return vqmxl_defaultAttrTable
