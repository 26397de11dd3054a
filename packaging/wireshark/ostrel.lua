-- Wireshark dissector for the Ostrel projector's command packets on its bulk pipes.
--
-- A packet is: kind (0x02 command, 0x04 query), sequence number, a reserved 0 byte, the
-- payload length N (16 bits, little-endian), N payload bytes (commands begin with 0x34
-- and an operation byte) and a checksum: the sum modulo 256 of every byte but the kind
-- and the checksum itself. Commands go out on endpoint 0x01; answers come back on 0x81
-- and are decoded according to the command they answer.
--
-- Load it for one run:   tshark -X lua_script:ostrel.lua -r capture.pcap
--                        wireshark -X lua_script:ostrel.lua capture.pcap
-- or copy it into the personal plugin folder (~/.local/lib/wireshark/plugins/).
-- Filter with "ostrel"; "ostrel.checksum.status == 0" finds packets with a wrong sum.

local ostrel = Proto("ostrel", "Ostrel projector command packet")

local kinds = { [0x02] = "command", [0x04] = "query" }
local checksum_states = { [0] = "Bad", [1] = "Good" }

local f = ostrel.fields
f.direction = ProtoField.string("ostrel.direction", "Direction")
f.kind = ProtoField.uint8("ostrel.kind", "Kind", base.HEX, kinds)
f.sequence = ProtoField.uint8("ostrel.sequence", "Sequence number", base.DEC)
f.reserved = ProtoField.uint8("ostrel.reserved", "Reserved", base.HEX)
f.length = ProtoField.uint16("ostrel.length", "Payload length", base.DEC)
f.payload = ProtoField.bytes("ostrel.payload", "Payload")
f.command = ProtoField.string("ostrel.command", "Command")
f.parameter = ProtoField.bytes("ostrel.parameter", "Parameter")
f.address = ProtoField.uint24("ostrel.address", "Flash address", base.HEX)
f.size = ProtoField.uint24("ostrel.size", "Size", base.HEX)
f.data = ProtoField.bytes("ostrel.data", "Flash data")
f.checksum = ProtoField.uint8("ostrel.checksum", "Checksum", base.HEX)
f.checksum_expected = ProtoField.uint8("ostrel.checksum.expected", "Expected checksum", base.HEX)
f.checksum_status = ProtoField.uint8("ostrel.checksum.status", "Checksum status", base.DEC,
    checksum_states)
f.answer_to = ProtoField.framenum("ostrel.answer_to", "Answer to", base.NONE,
    frametype.REQUEST)
f.status_word = ProtoField.uint16("ostrel.status_word", "Status word", base.HEX,
    { [0x8000] = "bootloader ready", [0x0008] = "application ready for the bootloader" })
f.flash_word = ProtoField.uint16("ostrel.flash_word", "Flash identification word", base.HEX)
f.flash_checksum = ProtoField.uint32("ostrel.flash_checksum", "Flash checksum", base.HEX)
f.width = ProtoField.uint16("ostrel.width", "Display width", base.DEC)
f.height = ProtoField.uint16("ostrel.height", "Display height", base.DEC)
f.release = ProtoField.string("ostrel.release", "Release date")
f.config = ProtoField.bytes("ostrel.config", "Configuration record")
f.version_byte = ProtoField.uint8("ostrel.version_byte", "Version byte", base.HEX)
f.unit_life = ProtoField.uint32("ostrel.unit_life", "Unit life (minutes)", base.DEC)
f.logo_address = ProtoField.uint32("ostrel.logo_address", "Logo address", base.HEX)

local bad_checksum = ProtoExpert.new("ostrel.checksum.bad", "Wrong checksum",
    expert.group.CHECKSUM, expert.severity.ERROR)
ostrel.experts = { bad_checksum }

local endpoint_direction = Field.new("usb.endpoint_address.direction")
local device_address = Field.new("usb.device_address")
local bus_id = Field.new("usb.bus_id")

-- The commands, by the payload bytes after the lead byte 0x34. `prefix` commands carry
-- a value after their operation byte; the others are matched whole.
local fixed_commands = {
    { bytes = "0002", name = "ReadStatus", answer = "status" },
    { bytes = "3001", name = "EnterBootloader" },
    { bytes = "3002", name = "ExitBootloader" },
    { bytes = "2601", name = "StartChecksum" },
    { bytes = "2801", name = "EraseSector" },
    { bytes = "030a00150c", name = "ReadFlashType", answer = "flash_word" },
    { bytes = "030a00150d", name = "ReadFlashType", answer = "flash_word" },
    { bytes = "030a001500", name = "ReadFlashChecksum", answer = "flash_checksum" },
    { bytes = "0204064e", name = "ReadResolution", answer = "resolution" },
    { bytes = "05020271", name = "ReadReleaseDate", answer = "release" },
    { bytes = "0502026b", name = "ReadConfig", answer = "config" },
    { bytes = "0502026a", name = "ReadVersion", answer = "version" },
    { bytes = "0502026c", name = "ReadVersion", answer = "version" },
    { bytes = "0502026d", name = "ReadVersion", answer = "version" },
    { bytes = "05020266", name = "ReadUnitLife", answer = "unit_life" },
    { bytes = "05020290", name = "ReadLogoAddress", answer = "logo_address" },
}
local prefix_commands = {
    [0x29] = { name = "SetAddress", field = "address" },
    [0x2c] = { name = "SetSize", field = "size" },
    [0x25] = { name = "WriteFlashBlock", field = "data" },
}

-- What the first pass learnt: the last command sent to each device and the last address
-- it was given, for each answer frame the command it answers, and for each erase the
-- sector address it erases (the one the SetAddress before it gave).
local last_command = {}
local last_address = {}
local answer_of = {}
local erase_address = {}

function ostrel.init()
    last_command = {}
    last_address = {}
    answer_of = {}
    erase_address = {}
end

local function first_value(field)
    local found = { field() }
    if #found == 0 then
        return nil
    end
    return found[1].value
end

local function device_key()
    return tostring(first_value(bus_id)) .. "." .. tostring(first_value(device_address))
end

-- The command a payload carries: name, parameter range and answer decoder.
local function identify(payload)
    if payload:len() < 2 or payload(0, 1):uint() ~= 0x34 then
        return nil
    end
    local body = payload(1)
    local hex = tostring(body:bytes()):lower()
    for _, command in ipairs(fixed_commands) do
        if hex == command.bytes then
            -- The last byte tells the variants apart (register, parameter number).
            return { name = command.name, answer = command.answer,
                     parameter = body(body:len() - 1, 1) }
        end
    end
    local prefix = prefix_commands[body(0, 1):uint()]
    if prefix and body:len() > 1 then
        return { name = prefix.name, field = prefix.field, parameter = body(1) }
    end
    return { name = "Unknown" }
end

local function add_parameter(tree, command)
    if not command.parameter then
        return ""
    end
    local parameter = command.parameter
    tree:add(f.parameter, parameter)
    if command.field == "data" then
        tree:add(f.data, parameter)
        return string.format(" %d bytes", parameter:len())
    end
    if command.field and parameter:len() == 3 then
        tree:add_le(f[command.field], parameter)
        return string.format(" 0x%06X", parameter:le_uint())
    end
    if parameter:len() == 1 then
        return string.format(" 0x%02X", parameter:uint())
    end
    return " " .. tostring(parameter:bytes()):upper()
end

-- Answer decoders: offsets count from the answer's first byte (the kind).
local function le_at(tvb, offset, size, length)
    if offset + size > 5 + length then
        return nil
    end
    return tvb(offset, size)
end

local answer_decoders = {
    status = function(tvb, tree, length)
        local at = ({ [4] = 7, [5] = 8 })[length]
        if at then
            local word = tvb(at, 2)
            tree:add(f.status_word, word)
            return string.format(" status 0x%04X", word:uint())
        end
        return " status 0 (unexpected length)"
    end,
    flash_word = function(tvb, tree, length)
        local word = le_at(tvb, 13, 2, length)
        if word then
            tree:add_le(f.flash_word, word)
            return string.format(" word 0x%04X", word:le_uint())
        end
        return ""
    end,
    flash_checksum = function(tvb, tree, length)
        local sum = le_at(tvb, 13, 4, length)
        if sum then
            tree:add_le(f.flash_checksum, sum)
            return string.format(" checksum 0x%08X", sum:le_uint())
        end
        return ""
    end,
    resolution = function(tvb, tree, length)
        local width, height = le_at(tvb, 7, 2, length), le_at(tvb, 9, 2, length)
        if width and height then
            tree:add_le(f.width, width)
            tree:add_le(f.height, height)
            return string.format(" %dx%d", width:le_uint(), height:le_uint())
        end
        return ""
    end,
    release = function(tvb, tree, length)
        local record = le_at(tvb, 7, 4, length)
        if record then
            local revision = record(3, 1):uint()
            local text = string.format("%04d-%02d-%02d%s", 2000 + record(0, 1):uint(),
                record(1, 1):uint(), record(2, 1):uint(),
                revision < 26 and string.char(65 + revision) or string.format("(%d)", revision))
            tree:add(f.release, record, text)
            return " " .. text
        end
        return ""
    end,
    config = function(tvb, tree, length)
        local record = le_at(tvb, 7, 4, length)
        if record then
            tree:add(f.config, record)
            -- The second version query asks for the same parameter.
            tree:add(f.version_byte, record(0, 1))
            return " " .. tostring(record:bytes()):upper()
        end
        return ""
    end,
    version = function(tvb, tree, length)
        local byte = le_at(tvb, 7, 1, length)
        if byte then
            tree:add(f.version_byte, byte)
            return string.format(" 0x%02X", byte:uint())
        end
        return ""
    end,
    unit_life = function(tvb, tree, length)
        local minutes = le_at(tvb, 7, 4, length)
        if minutes then
            tree:add_le(f.unit_life, minutes)
            return string.format(" %d minutes", minutes:le_uint())
        end
        return ""
    end,
    logo_address = function(tvb, tree, length)
        local address = le_at(tvb, 7, 4, length)
        if address then
            tree:add_le(f.logo_address, address)
            return string.format(" 0x%08X", address:le_uint())
        end
        return ""
    end,
}

-- Whether the bytes have the shape of a command packet.
local function looks_like_packet(tvb)
    if tvb:len() < 6 or tvb(2, 1):uint() ~= 0 then
        return false
    end
    local length = tvb(3, 2):le_uint()
    if 6 + length > tvb:len() or length > 0xff then
        return false
    end
    return length == 0 or tvb(5, 1):uint() == 0x34
end

local function add_checksum(tvb, tree, length)
    local sum = 0
    for i = 1, 4 + length do
        sum = (sum + tvb(i, 1):uint()) % 256
    end
    local given = tvb(5 + length, 1)
    local item = tree:add(f.checksum, given)
    local good = given:uint() == sum
    local status = tree:add(f.checksum_status, good and 1 or 0)
    status:set_generated()
    if not good then
        tree:add(f.checksum_expected, sum):set_generated()
        item:add_proto_expert_info(bad_checksum,
            string.format("Wrong checksum 0x%02X (expected 0x%02X)", given:uint(), sum))
    end
    return good
end

local function dissect_command(tvb, pinfo, tree, payload)
    tree:add(f.direction, "command"):set_generated()
    local command = identify(payload)
    local name = command and command.name or "Empty"
    tree:add(f.command, name):set_generated()
    local summary = name .. add_parameter(tree, command or {})
    if not pinfo.visited then
        local device = device_key()
        last_command[device] = { frame = pinfo.number, command = command }
        if name == "SetAddress" and command.parameter:len() == 3 then
            last_address[device] = command.parameter:le_uint()
        elseif name == "EraseSector" then
            erase_address[pinfo.number] = last_address[device]
        end
    end
    local sector = erase_address[pinfo.number]
    if sector then
        tree:add(f.address, sector):set_generated()
        summary = summary .. string.format(" (sector at 0x%06X)", sector)
    end
    return summary
end

local function dissect_answer(tvb, pinfo, tree, length)
    tree:add(f.direction, "answer"):set_generated()
    if not pinfo.visited then
        answer_of[pinfo.number] = last_command[device_key()]
        last_command[device_key()] = nil
    end
    local asked = answer_of[pinfo.number]
    if not asked then
        return "Answer"
    end
    local name = asked.command and asked.command.name or "Unknown"
    tree:add(f.answer_to, asked.frame)
    tree:add(f.command, name):set_generated()
    local decoder = asked.command and answer_decoders[asked.command.answer]
    return "Answer to " .. name .. (decoder and decoder(tvb, tree, length) or "")
end

-- Called as a plain function by the heuristic too: calling the protocol's registered
-- dissector instead would add the protocol to the frame a second time.
local function dissect(tvb, pinfo, tree)
    if not looks_like_packet(tvb) then
        return 0
    end
    local length = tvb(3, 2):le_uint()
    local packet_length = 6 + length
    local subtree = tree:add(ostrel, tvb(0, packet_length))
    subtree:add(f.kind, tvb(0, 1))
    subtree:add(f.sequence, tvb(1, 1))
    subtree:add(f.reserved, tvb(2, 1))
    subtree:add_le(f.length, tvb(3, 2))
    local payload = length > 0 and tvb(5, length) or nil
    if payload then
        subtree:add(f.payload, payload)
    end
    local is_answer = first_value(endpoint_direction) == 1
    local summary
    if is_answer then
        summary = dissect_answer(tvb, pinfo, subtree, length)
    else
        summary = payload and dissect_command(tvb, pinfo, subtree, payload) or "Empty command"
    end
    local good = add_checksum(tvb, subtree, length)
    pinfo.cols.protocol = "OSTREL"
    pinfo.cols.info = string.format("%s seq=%d%s", summary, tvb(1, 1):uint(),
        good and "" or " [WRONG CHECKSUM]")
    subtree:append_text(": " .. summary)
    return packet_length
end

-- The pipes carry nothing else, but a capture seldom holds the descriptors that name
-- the interface class: recognise the packets by their shape as well.
local function heuristic(tvb, pinfo, tree)
    if not looks_like_packet(tvb) then
        return false
    end
    dissect(tvb, pinfo, tree)
    return true
end

ostrel.dissector = dissect

ostrel:register_heuristic("usb.bulk", heuristic)
DissectorTable.get("usb.bulk"):add(0xff, ostrel)  -- vendor-specific interface class
