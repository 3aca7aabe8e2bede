-- Wireshark dissector for rtvoice's paired RTP packets.
--
-- With frame pairing (the library's default) one UDP datagram carries two
-- 30 ms frames:
--   bytes 0..11   RTP fixed header, X bit set, no CSRC
--   bytes 12..13  first-frame length (1..128)
--   bytes 14..15  pair level (sum of both frames' speech levels)
--   bytes 16..    first frame, then the second frame (the rest)
-- The word at 12..15 is not an RFC 3550 header extension, so plain RTP
-- dissection reads the level as an extension length and fails. The
-- receiver splits a pair into two RTP packets: the first frame under the
-- header as it is, the second with sequence number + 1 and timestamp + 480
-- (payload type 103 runs on a 16 kHz clock); a pair whose first frame is a
-- silence descriptor travels under its second frame's header, and the
-- receiver hands that frame on under it. This dissector numbers the frames
-- the same way and analyses each stream per frame: loss, duplicates,
-- reordering and jitter. A 13-byte frame under payload type 103 is a
-- silence descriptor, not Opus.
--
-- Frames missing between two pairs are lost, or not sent: with voice
-- activity detection on, the sender sends nothing in a pause after a
-- silent pair (level 0) until speech resumes. A gap after a silent pair
-- that carries a silence descriptor, or before a pair that opens a talk
-- spurt (marker bit), is such a pause; where the pair before the gap is
-- not silent but the one after it opens a talk spurt, the silent pair was
-- lost: two frames lost, the rest not sent. voicecall and wireaudio count
-- the same way.
--
-- Use:  tshark -X lua_script:rtvoice_pair.lua -d udp.port==5004,rtvpair ...
--       or -o rtvpair.ports:5004-5005, or copy this file into the personal
--       Lua plugins folder (Help > About > Folders; usually
--       ~/.local/lib/wireshark/plugins/) and pick "RTVPAIR" in Decode As.
-- With -o rtvpair.summary:TRUE tshark prints one line per stream at the end.
-- Packets on the ports that are not pairs (pairing off) go to the RTP
-- dissector unchanged. A capture may be hostile: a datagram too short for
-- RTP (rtvpair.short), an extension bit without a valid pair word
-- (rtvpair.not_pair), a frame that Opus or RTP cannot read
-- (rtvpair.malformed, "Malformed frame N") or that the capture cut short
-- (rtvpair.cut_short) is marked as expert info, and the rest of the pair
-- is still shown; no Lua error leaves the dissector.

local rtvpair = Proto("rtvpair", "rtvoice paired RTP")

local kHeader = 12
local kPairWord = 4
local kMaxFrame = 128
local kSidBytes = 13
local kPayloadOpus = 103
local kFrameTicks = 480     -- 30 ms at 16 kHz
local kClockRate = 16000

local f = rtvpair.fields
f.version = ProtoField.uint8("rtvpair.version", "Version", base.DEC, nil, 0xC0)
f.padding = ProtoField.bool("rtvpair.padding", "Padding", 8, nil, 0x20)
f.extension = ProtoField.bool("rtvpair.extension", "Extension (pair word follows)", 8, nil, 0x10)
f.cc = ProtoField.uint8("rtvpair.cc", "CSRC count", base.DEC, nil, 0x0F)
f.marker = ProtoField.bool("rtvpair.marker", "Marker", 8, nil, 0x80)
f.pt = ProtoField.uint8("rtvpair.pt", "Payload type", base.DEC, nil, 0x7F)
f.seq = ProtoField.uint16("rtvpair.seq", "Sequence number")
f.ts = ProtoField.uint32("rtvpair.timestamp", "Timestamp")
f.ssrc = ProtoField.uint32("rtvpair.ssrc", "SSRC", base.HEX)
f.first_len = ProtoField.uint16("rtvpair.first_length", "First-frame length")
f.level = ProtoField.uint16("rtvpair.pair_level", "Pair level")
f.frame = ProtoField.bytes("rtvpair.frame", "Frame")
f.frame_index = ProtoField.uint8("rtvpair.frame.index", "Frame of the pair")
f.frame_seq = ProtoField.uint16("rtvpair.frame.seq", "Frame sequence number")
f.frame_ts = ProtoField.uint32("rtvpair.frame.timestamp", "Frame timestamp")
f.frame_len = ProtoField.uint16("rtvpair.frame.length", "Frame length")
f.frame_sid = ProtoField.bool("rtvpair.frame.sid", "Silence descriptor")
f.sid_level = ProtoField.uint8("rtvpair.sid.level", "Noise level (-dBov)")
f.sid_band = ProtoField.uint8("rtvpair.sid.band", "Band level (-dBov)")
f.opus_toc = ProtoField.uint8("rtvpair.opus.toc", "Opus TOC", base.HEX)
f.frame_lost = ProtoField.uint32("rtvpair.frame.lost_before", "Frames missing before this one")
f.frame_not_sent = ProtoField.uint32("rtvpair.frame.not_sent_before", "Frames of a pause before this one (not sent)")
f.frame_dup = ProtoField.bool("rtvpair.frame.duplicate", "Duplicate frame")
f.frame_reordered = ProtoField.bool("rtvpair.frame.reordered", "Reordered (late) frame")
f.jitter = ProtoField.double("rtvpair.jitter", "Jitter (ms, 16 kHz clock)")
f.delta = ProtoField.double("rtvpair.delta", "Delta from the previous pair of the stream (ms)")

local e_long_frame = ProtoExpert.new("rtvpair.long_frame", "Frame longer than 128 bytes",
                                     expert.group.PROTOCOL, expert.severity.WARN)
local e_lost = ProtoExpert.new("rtvpair.lost", "Frames missing before this one",
                               expert.group.SEQUENCE, expert.severity.WARN)
local e_dup = ProtoExpert.new("rtvpair.duplicate", "Duplicate frame number",
                              expert.group.SEQUENCE, expert.severity.WARN)
local e_reordered = ProtoExpert.new("rtvpair.reordered", "Frame arrived after a later one",
                                    expert.group.SEQUENCE, expert.severity.NOTE)
-- What a hostile or damaged capture holds: marked on the packet, never a
-- Lua error, and the rest of the pair still shown.
local e_malformed = ProtoExpert.new("rtvpair.malformed", "Malformed frame",
                                    expert.group.MALFORMED, expert.severity.ERROR)
local e_short = ProtoExpert.new("rtvpair.short", "Datagram too short for RTP",
                                expert.group.MALFORMED, expert.severity.ERROR)
local e_not_pair = ProtoExpert.new("rtvpair.not_pair", "Extension bit set but no valid pair word",
                                   expert.group.MALFORMED, expert.severity.WARN)
local e_cut = ProtoExpert.new("rtvpair.cut_short", "Frame cut short by the capture",
                              expert.group.MALFORMED, expert.severity.WARN)
local e_fault = ProtoExpert.new("rtvpair.fault", "Dissector fault",
                                expert.group.MALFORMED, expert.severity.ERROR)
rtvpair.experts = {e_long_frame, e_lost, e_dup, e_reordered, e_malformed, e_short, e_not_pair, e_cut, e_fault}

rtvpair.prefs.ports = Pref.range("UDP ports", "", "UDP ports that carry paired packets", 65535)
rtvpair.prefs.opus = Pref.bool("Dissect frames as Opus", true,
                               "Hand each speech frame to the Opus dissector")
-- Off by default: Wireshark's RTP analysis keeps one extended sequence
-- number per captured packet, so with two frames per packet its loss
-- figures are close but not exact, and it knows no clock for payload
-- type 103 (no jitter). The summary below is exact.
rtvpair.prefs.rtp_streams = Pref.bool("Feed the RTP analysis per frame", false,
                                      "Give each frame, as the receiver splits it, to the RTP dissector " ..
                                      "(RTP Streams then counts frames; approximate)")
rtvpair.prefs.summary = Pref.bool("Print stream summary", false,
                                  "tshark: print one line per stream at the end")

local rtp = Dissector.get("rtp")
local opus_ok, opus = pcall(Dissector.get, "opus")
if not opus_ok then opus = nil end

-- Per-stream state, and the results of the first pass per packet (the GUI
-- dissects packets again in any order; the figures must not change).
local streams = {}
local stream_order = {}
local results = {}

local function reset()
    streams = {}
    stream_order = {}
    results = {}
end
rtvpair.init = reset

-- A pair: version 2, X set, no CSRC, first half-word 1..128, both frames
-- non-empty. The lengths are those of the datagram as sent (its reported
-- length); the capture may hold less. Gives true, or false and why not
-- when the packet claims to be a pair (version 2, X set) but is none.
local function is_pair(tvb)
    local captured, len = tvb:len(), tvb:reported_length_remaining()
    if captured < 1 then return false end
    local b0 = tvb(0, 1):uint()
    if bit.rshift(b0, 6) ~= 2 or bit.band(b0, 0x10) == 0 then return false end
    if bit.band(b0, 0x0F) ~= 0 then return false end
    if len < kHeader + kPairWord + 2 then
        return false, string.format("%d bytes, a pair has at least %d", len, kHeader + kPairWord + 2)
    end
    if captured < kHeader + kPairWord then
        return false, string.format("the capture holds %d of its %d bytes, not the pair word", captured, len)
    end
    local first = tvb(12, 2):uint()
    if first < 1 or first > kMaxFrame then
        return false, string.format("first-frame length %d (1..%d)", first, kMaxFrame)
    end
    if kHeader + kPairWord + first >= len then
        return false, string.format("first-frame length %d leaves no second frame in %d bytes", first, len)
    end
    return true
end

local function stream_of(pinfo, ssrc, pt)
    local key = tostring(pinfo.src) .. ":" .. pinfo.src_port .. ">" .. tostring(pinfo.dst) .. ":" ..
                pinfo.dst_port .. "/" .. ssrc
    local s = streams[key]
    if not s then
        s = {name = string.format("%s:%d -> %s:%d ssrc 0x%08x pt %d", tostring(pinfo.src), pinfo.src_port,
                                  tostring(pinfo.dst), pinfo.dst_port, ssrc, pt),
             packets = 0, frames = 0, sid = 0, duplicate = 0, reordered = 0, bytes = 0,
             seen = {}, base = nil, highest = nil, header = nil, last = nil, pairs = {},
             jitter = 0, max_jitter = 0,
             first_time = nil, last_time = nil, transit = nil, last_arrival = nil}
        streams[key] = s
        stream_order[#stream_order + 1] = key
    end
    return s
end

-- The extended (wrap-free) header number nearest the newest one so far.
local function extend(s, seq)
    if not s.header then return seq end
    local step = (seq - s.header % 65536) % 65536
    if step >= 32768 then step = step - 65536 end
    return s.header + step
end

-- A gap of `gap` frames between the pair `before` and the pair `after`
-- (entries: first frame number, silent, sid, marker): lost, not sent.
local function split_gap(gap, before, after)
    if before.silent and (before.sid or after.marker) then return 0, gap end
    if after.marker and gap > 2 then return 2, gap - 2 end
    return gap, 0
end

-- The pair's frame numbers and what came before them in arrival order.
local function analyse_numbers(s, entry)
    s.pairs[#s.pairs + 1] = entry
    local r = {lost = 0, not_sent = 0}
    if s.highest and entry.first > s.highest + 1 then
        r.lost, r.not_sent = split_gap(entry.first - s.highest - 1, s.last, entry)
    end
    if not s.highest or entry.first + 1 > s.highest then s.last = entry end
    return r
end

local function analyse_frame(s, ext)
    local r = {dup = false, reordered = false}
    if not s.base then
        s.base, s.highest = ext, ext
    elseif s.seen[ext] then
        r.dup = true
        s.duplicate = s.duplicate + 1
    elseif ext < s.highest then
        r.reordered = true
        s.reordered = s.reordered + 1
    end
    if ext < s.base then s.base = ext end
    if ext > s.highest then s.highest = ext end
    s.seen[ext] = true
    s.frames = s.frames + 1
    return r
end

-- Lost and not sent over the whole stream: the pairs in number order.
local function stream_gaps(s)
    local sorted = {}
    for i, e in ipairs(s.pairs) do sorted[i] = e end
    table.sort(sorted, function(a, b) return a.first < b.first end)
    local lost, not_sent, nxt, last = 0, 0, nil, nil
    for _, e in ipairs(sorted) do
        if not nxt then
            nxt, last = e.first + 2, e
        elseif e.first >= nxt then
            local l, n = split_gap(e.first - nxt, last, e)
            lost, not_sent = lost + l, not_sent + n
            nxt, last = e.first + 2, e
        elseif e.first + 2 > nxt then
            nxt, last = e.first + 2, e
        end
    end
    return lost, not_sent
end

-- RFC 3550 interarrival jitter over the pairs, in 16 kHz ticks.
local function analyse_pair(s, arrival, ts, bytes)
    local r = {}
    local transit = arrival * kClockRate - ts
    if s.transit then
        local d = math.abs(transit - s.transit)
        s.jitter = s.jitter + (d - s.jitter) / 16
        r.delta = (arrival - s.last_arrival) * 1000
    end
    s.transit = transit
    s.last_arrival = arrival
    s.packets = s.packets + 1
    s.bytes = s.bytes + bytes
    s.first_time = s.first_time or arrival
    s.last_time = arrival
    r.jitter = s.jitter * 1000 / kClockRate
    if r.jitter > s.max_jitter then s.max_jitter = r.jitter end
    return r
end

local function add_sid(tree, tvb)
    tree:add(f.sid_level, tvb(1, 1))
    for i = 2, kSidBytes - 1 do
        tree:add(f.sid_band, tvb(i, 1)):prepend_text(string.format("Band %d: ", i - 1))
    end
end

-- Wireshark 4.0's Opus dissector reads one frame length too many in a
-- variable-rate code 3 packet (it expects M lengths, RFC 6716 codes M - 1)
-- and calls a valid frame malformed; those get a short TOC view instead.
local function add_opus(tree, range, pinfo)
    local toc = range(0, 1):uint()
    local code = bit.band(toc, 3)
    local vbr3 = code == 3 and range:len() >= 2 and bit.band(range(1, 1):uint(), 0x80) ~= 0
    if opus and rtvpair.prefs.opus and not vbr3 then
        -- A malformed frame makes the Opus dissector throw; that is marked
        -- on this frame, and the pair's other frame is still dissected.
        local ok, err = pcall(opus.call, opus, range:tvb(), pinfo, tree)
        if not ok then return tostring(err) end
        return
    end
    local t = tree:add(f.opus_toc, range(0, 1))
    if code == 3 and range:len() >= 2 then
        t:append_text(string.format(" (config %d, code 3, %d frames, %s)", bit.rshift(toc, 3),
                                    bit.band(range(1, 1):uint(), 0x3F), vbr3 and "VBR" or "CBR"))
    else
        t:append_text(string.format(" (config %d, code %d)", bit.rshift(toc, 3), code))
    end
end

-- Each frame as the single-frame RTP packet that the receiver makes of it,
-- given to the RTP dissector so that its stream analysis counts frames.
local function feed_rtp(tvb, index, fseq, fts, range, pinfo, tree)
    local bytes = ByteArray.new()
    bytes:set_size(kHeader)
    bytes:set_index(0, bit.band(tvb(0, 1):uint(), 0xEF))  -- X cleared
    bytes:set_index(1, tvb(1, 1):uint())
    bytes:set_index(2, bit.rshift(fseq, 8))
    bytes:set_index(3, bit.band(fseq, 0xFF))
    for k = 0, 3 do
        bytes:set_index(4 + k, bit.band(bit.rshift(fts, 8 * (3 - k)), 0xFF))
    end
    for k = 8, 11 do bytes:set_index(k, tvb(k, 1):uint()) end
    bytes:append(range:bytes())
    local ok, err = pcall(rtp.call, rtp, bytes:tvb(string.format("Frame %d as RTP", index)), pinfo, tree)
    if not ok then return tostring(err) end
end

-- A datagram on a pair port that is no pair: plain RTP (pairing off) goes
-- to the RTP dissector; one too short for RTP, or with the extension bit
-- set and no valid pair word, is marked as such. Whatever the RTP
-- dissector throws is marked too, not raised.
local function dissect_other(tvb, pinfo, tree, why)
    local len = tvb:reported_length_remaining()
    if len < kHeader then
        local t = tree:add(rtvpair, tvb(), string.format("rtvoice pair: datagram of %d bytes, not RTP", len))
        t:add_proto_expert_info(e_short, string.format("Datagram of %d bytes, too short for RTP (%d)", len, kHeader))
        pinfo.cols.protocol = "RTVPAIR"
        pinfo.cols.info = string.format("Malformed: %d-byte datagram", len)
        return tvb:len()
    end
    local t = nil
    if why then
        t = tree:add(rtvpair, tvb(), "rtvoice pair: not a pair, " .. why)
        t:add_proto_expert_info(e_not_pair, "Not a pair: " .. why)
    end
    local ok, err = pcall(rtp.call, rtp, tvb, pinfo, tree)
    if not ok then
        t = t or tree:add(rtvpair, tvb(), "rtvoice pair: not a pair")
        t:add_proto_expert_info(e_malformed, "Malformed RTP packet: " .. tostring(err))
    end
    if why then
        pinfo.cols.protocol = "RTVPAIR"
        pinfo.cols.info = "Not a pair: " .. why
    end
    return tvb:len()
end

local function dissect(tvb, pinfo, tree)
    local paired, why = is_pair(tvb)
    if not paired then
        return dissect_other(tvb, pinfo, tree, why)
    end
    local len = tvb:reported_length_remaining()
    local captured = tvb:len()
    local pt = bit.band(tvb(1, 1):uint(), 0x7F)
    local seq = tvb(2, 2):uint()
    local ts = tvb(4, 4):uint()
    local ssrc = tvb(8, 4):uint()
    local first = tvb(12, 2):uint()
    local lengths = {first, len - kHeader - kPairWord - first}

    local sid1 = pt == kPayloadOpus and lengths[1] == kSidBytes
    local sid2 = pt == kPayloadOpus and lengths[2] == kSidBytes
    -- The first frame's number: a pair with a silence descriptor first is
    -- under its second frame's.
    local back = sid1 and 1 or 0
    local res = results[pinfo.number]
    if not pinfo.visited and not res then
        local s = stream_of(pinfo, ssrc, pt)
        res = analyse_pair(s, pinfo.abs_ts, ts, len)
        local ext = extend(s, seq)
        if not s.header or ext > s.header then s.header = ext end
        res.gap = analyse_numbers(s, {first = ext - back, silent = tvb(14, 2):uint() == 0,
                                      sid = sid1 or sid2, marker = bit.band(tvb(1, 1):uint(), 0x80) ~= 0})
        res.frames = {}
        for i = 1, 2 do
            local fr = analyse_frame(s, ext - back + i - 1)
            fr.sid = pt == kPayloadOpus and lengths[i] == kSidBytes
            if fr.sid then s.sid = s.sid + 1 end
            res.frames[i] = fr
        end
        results[pinfo.number] = res
    end

    local t = tree:add(rtvpair, tvb(), string.format("rtvoice pair, Seq %d, frames %d + %d bytes", seq,
                                                     lengths[1], lengths[2]))
    t:add(f.version, tvb(0, 1))
    t:add(f.padding, tvb(0, 1))
    t:add(f.extension, tvb(0, 1))
    t:add(f.cc, tvb(0, 1))
    t:add(f.marker, tvb(1, 1))
    t:add(f.pt, tvb(1, 1))
    t:add(f.seq, tvb(2, 2))
    t:add(f.ts, tvb(4, 4))
    t:add(f.ssrc, tvb(8, 4))
    t:add(f.first_len, tvb(12, 2))
    t:add(f.level, tvb(14, 2))
    if res then
        t:add(f.jitter, res.jitter):set_generated()
        if res.delta then t:add(f.delta, res.delta):set_generated() end
    end

    local offset = kHeader + kPairWord
    for i = 1, 2 do
        local n = lengths[i]
        -- What the capture holds of the frame (all of it unless cut short).
        local have = math.max(0, math.min(n, captured - offset))
        local range = have > 0 and tvb(offset, have) or nil
        local fseq = (seq - back + i - 1) % 65536
        local fts = (ts + (i - 1 - back) * kFrameTicks) % 4294967296
        local sid = pt == kPayloadOpus and n == kSidBytes
        local ft = range and t:add(f.frame, range) or t:add(f.frame, tvb(0, 0))
        ft:set_text(string.format("Frame %d: Seq %d, Time %d, %d bytes%s", i, fseq, fts, n,
                                  sid and ", silence descriptor" or ""))
        ft:add(f.frame_index, i):set_generated()
        ft:add(f.frame_seq, fseq):set_generated()
        ft:add(f.frame_ts, fts):set_generated()
        ft:add(f.frame_len, n):set_generated()
        ft:add(f.frame_sid, sid):set_generated()
        if n > kMaxFrame then ft:add_proto_expert_info(e_long_frame) end
        local fr = res and res.frames[i]
        if fr then
            if i == 1 and res.gap.lost > 0 then
                ft:add(f.frame_lost, res.gap.lost):set_generated()
                ft:add_proto_expert_info(e_lost, string.format("%d frames missing before Seq %d", res.gap.lost, fseq))
            end
            if i == 1 and res.gap.not_sent > 0 then
                ft:add(f.frame_not_sent, res.gap.not_sent):set_generated()
            end
            if fr.dup then
                ft:add(f.frame_dup, true):set_generated()
                ft:add_proto_expert_info(e_dup)
            end
            if fr.reordered then
                ft:add(f.frame_reordered, true):set_generated()
                ft:add_proto_expert_info(e_reordered)
            end
        end
        local failure = nil
        if have < n then
            ft:add_proto_expert_info(e_cut, string.format("Frame %d cut short by the capture: %d of %d bytes",
                                                          i, have, n))
        elseif sid then
            add_sid(ft, range:tvb())
        elseif pt == kPayloadOpus then
            failure = add_opus(ft, range, pinfo)
        end
        if rtvpair.prefs.rtp_streams and have == n then
            failure = failure or feed_rtp(tvb, i, fseq, fts, range, pinfo, ft)
        end
        if failure then
            ft:add_proto_expert_info(e_malformed, string.format("Malformed frame %d: %s", i, failure))
        end
        offset = offset + n
    end
    -- The RTP and Opus dissectors write their own columns; the pair's are
    -- more useful.
    pinfo.cols.protocol = "RTVPAIR"
    pinfo.cols.info = string.format("PT=%d, SSRC=0x%08X, Seq=%d+%d, Time=%d, frames %d%s + %d%s bytes, level %d",
                                    pt, ssrc, (seq - back) % 65536, (seq - back + 1) % 65536, ts, lengths[1], sid1 and " (SID)" or "",
                                    lengths[2], sid2 and " (SID)" or "", tvb(14, 2):uint())

    return captured
end

-- No Lua error leaves the dissector: a fault of its own is marked on the
-- packet (and the test over malformed captures fails on that mark).
function rtvpair.dissector(tvb, pinfo, tree)
    local ok, result = pcall(dissect, tvb, pinfo, tree)
    if ok then return result end
    local t = tree:add(rtvpair, tvb(), "rtvoice pair")
    t:add_proto_expert_info(e_fault, "Dissector fault: " .. tostring(result))
    return tvb:len()
end

-- Ports from the preference, and "Decode As".
local udp_port = DissectorTable.get("udp.port")
udp_port:add_for_decode_as(rtvpair)
local registered_ports = ""
function rtvpair.prefs_changed()
    local ports = tostring(rtvpair.prefs.ports)
    if ports == registered_ports then return end
    if registered_ports ~= "" then udp_port:remove(registered_ports, rtvpair) end
    if ports ~= "" then udp_port:add(ports, rtvpair) end
    registered_ports = ports
end

-- One line per stream at the end of a tshark run.
local function summary_line(s)
    local expected = s.base and (s.highest - s.base + 1) or 0
    local seconds = (s.first_time and s.last_time) and (s.last_time - s.first_time) or 0
    local kbps = seconds > 0 and s.bytes * 8 / seconds / 1000 or 0
    local lost, not_sent = stream_gaps(s)
    return string.format("rtvpair stream %s: packets %d, frames %d (silence descriptors %d), expected %d, " ..
                         "lost %d, not sent %d, duplicate %d, reordered %d, jitter %.2f ms (max %.2f ms), " ..
                         "%.1f kbit/s of RTP",
                         s.name, s.packets, s.frames, s.sid, expected, lost, not_sent, s.duplicate,
                         s.reordered, s.jitter * 1000 / kClockRate, s.max_jitter, kbps)
end

local listener = Listener.new("frame", nil, false)
function listener.draw()
    if not rtvpair.prefs.summary then return end
    for _, key in ipairs(stream_order) do
        print(summary_line(streams[key]))
    end
end

-- The same lines in the GUI: Tools > rtvoice pair streams.
if gui_enabled() then
    register_menu("rtvoice pair streams", function()
        local w = TextWindow.new("rtvoice pair streams")
        for _, key in ipairs(stream_order) do
            w:append(summary_line(streams[key]) .. "\n")
        end
    end, MENU_TOOLS_UNSORTED)
end
