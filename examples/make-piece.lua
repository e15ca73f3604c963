-- Builds a short piece from generated sound, shapes it with effects, marks its
-- sections, saves it and splits it into one file per section.
--
--   aurovel-cli run examples/make-piece.lua [FOLDER]
--
-- FOLDER (default: the current folder) must exist; the piece is written there
-- as piece.aif, and its sections as "01 Low.aif", "02 Middle.aif" and so on.
local folder = aurovel.args[1] or "."

local doc = aurovel.new{Tracks = 2, Rate = 44100, Bits = 16}

-- Each section is generated at the end of the document (an empty selection
-- there) and marked where it starts.
local function append(name, insert)
    local start = doc.totalTime
    insert(doc:selection{From = start, To = start})
    doc:addMarker{Time = start, Name = name}
end

append("Low", function(sel) sel:insertTone{Duration = 1, Frequency = 220, Amplitude = -12} end)
append("Middle", function(sel) sel:insertTone{Duration = 1, Frequency = 330, WaveShape = 2, Amplitude = -12} end)
append("High", function(sel) sel:insertTone{Duration = 1, Frequency = 440, WaveShape = 1, Amplitude = -24} end)
append("Bell", function(sel)
    sel:insertFM{Duration = 1.5, Carrier = 880, Modulation = 220, Deviation = 440, Amplitude = -12}
end)

-- A little noise under the bell, on the right channel only.
local bell = doc:markers()[4]
local right = doc:selection{From = bell.time, To = doc.totalTime, FirstTrack = 1, NumTracks = 1}
right:addNoise{Amplitude = -40}

-- Shape it: soften the start and the end, and bring the level down a little.
doc:selection{From = 0, To = 0.05}:fade{Direction = "In  "}
doc:selection{From = doc.totalTime - 0.5, To = doc.totalTime}:fade{Direction = "Out "}
doc:amplify{Gain = -1}

print(string.format("%s: %d tracks, %.2f s at %d Hz, %d markers",
                    doc.name, doc.numTracks, doc.totalTime, doc.sampleRate, #doc:markers()))

print("wrote " .. doc:save(folder .. "/piece.aif"))
for _, path in ipairs(doc:split{Into = folder, Prefix = true}) do
    print("wrote " .. path)
end
