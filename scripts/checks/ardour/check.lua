-- One step of the Ardour checks, run by Ardour's headless Lua tool:
--
--   ardour7-lua check.lua STEP FORMAT SESSION_FOLDER OUT_FOLDER [SETTINGS]
--
-- FORMAT is VST3 or LV2. SETTINGS is "low,mid,high,mix" in percent. Every step prints what it
-- saw on lines that start with "check:", and ends with "check: done STEP" once it has finished;
-- scripts/checks/check-ardour.sh judges a step by those lines, not by the exit status, because Ardour 7.3's
-- tool sometimes crashes after an export or while closing the session. So each step saves before
-- it exports, and says it is done before it closes the session.
--
-- Steps (one export at most per run: a second export in the same run is not reliable):
--   list      what Ardour's plug-in manager lists under the name Sorvane
--   create    new session: a stereo track, our test signal, Sorvane with SETTINGS set through
--             Ardour's controls, then deactivated; saves, exports dry.wav
--   wet       reopens, activates Sorvane, saves, exports wet.wav
--   reopen    reopens, prints the controls as Ardour shows them, exports reopen.wav
--   automate  reopens, draws a Mix lane from 100 % to 0 % at 2 s in Play mode, exports auto.wav
--   mono-create / mono-wet  the same as create and wet on a mono track
--   scale-create  32 stereo tracks, each with the test signal and the plug-in (FORMAT may be
--             ACE for Ardour's own ACE EQ), saves; prints the time taken
--   scale-export  reopens (timed) and exports 10 s (timed)

local step, format, folder, out, settingsText = arg[1], arg[2], arg[3], arg[4], arg[5]

local rate = 48000
local exportSeconds = 4
local automationAt = 2 * rate
local presetId = "8c3e6f2a-0b1d-4e5f-a6c7-d8e9f0a1b2c3"
local names = { "Low Clean", "Mid Clean", "High Clean", "Mix" }

-- Flushed at once: when Ardour crashes, whatever it buffered is lost.
local function say (...)
	io.stdout:write ("check: " .. string.format (...) .. "\n")
	io.stdout:flush ()
end

-- Ardour 8's Lua has no os.exit: there an error ends the script instead.
local function fail (...)
	say ("FAILED " .. string.format (...))
	if os.exit then os.exit (1) end
	error ("check stopped", 0)
end

local function now ()
	return ARDOUR.LuaAPI.monotonic_time () / 1e6
end

local function startEngine ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if backend:isnil () then fail ("no dummy audio backend (is hide-dummy-backend off?)") end
	backend:set_device_name ("Silence")
	backend:set_sample_rate (rate)
	backend:set_buffer_size (512)
	if AudioEngine:start (false) ~= 0 then fail ("the audio engine did not start") end
end

local function typeName (t)
	for _, name in ipairs ({ "VST3", "LV2", "Lua", "LXVST", "LADSPA" }) do
		if ARDOUR.PluginType[name] == t then return name end
	end
	return tostring (t)
end

-- Name, ID and type of Sorvane in the given format, or of ACE EQ for "ACE". Copied out: the
-- list's entries go away with the list.
local function findPlugin (wanted)
	local found = nil
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if (wanted == "ACE" and p.unique_id == "urn:ardour:a-eq")
		   or (p.name == "Sorvane" and typeName (p.type) == wanted) then
			found = found or { name = p.name, unique_id = p.unique_id, type = p.type }
		end
	end
	if not found then fail ("Ardour lists no Sorvane as %s", wanted) end
	return found
end

-- New tracks, each with our test signal as its first plug-in.
local function addTracks (channels, count, name)
	local tracks = {}
	for track in Session:new_audio_track (channels, 2, nil, count, name, -1, ARDOUR.TrackMode.Normal, true):iter () do
		-- A mono track's panner would scale its one channel onto two; bypassed, it copies it
		-- to both, so the export holds exactly what the plug-in put out.
		if channels == 1 then track:panner_shell ():set_bypassed (true) end
		local generator = ARDOUR.LuaAPI.new_plugin (Session, "Sorvane Test Signal", ARDOUR.PluginType.Lua, "")
		if generator:isnil () then fail ("the test signal script is not installed") end
		track:add_processor_by_index (generator, 0, nil, true)
		tracks[#tracks + 1] = track
	end
	if #tracks ~= count then fail ("asked for %d tracks, got %d", count, #tracks) end
	return tracks
end

local function addPlugin (track, info)
	local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
	if proc:isnil () then fail ("Ardour could not load %s", info.name) end
	if track:add_processor_by_index (proc, 1, nil, true) ~= 0 then fail ("could not insert %s", info.name) end
	return proc
end

-- Sorvane's four settings as Ardour's controls: the VST3 build's parameters are plug-in
-- controls, the LV2 build's are properties (patch:Set messages), so each format has its kind.
-- Ardour's Lua has no name for the property kind of control; such controls are named
-- "property-" and the property's URI.
local function controls (proc)
	local automatable = proc:to_automatable ()
	local found = {}
	for param in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (param, false)
		local isProperty = string.sub (control:name (), 1, 9) == "property-"
		local isPort = param:type () == ARDOUR.AutomationType.PluginAutomation
		if (format == "LV2" and isProperty) or (format ~= "LV2" and isPort) then
			local label = control:desc ().label
			if label == "" then label = control:name () end
			for i, name in ipairs (names) do
				if label == name then found[i] = control end
			end
		end
	end
	for i, name in ipairs (names) do
		if not found[i] then fail ("no %s control for %s", typeName (ARDOUR.PluginType[format]), name) end
	end
	return found
end

local function percentToControl (control, percent)
	local d = control:desc ()
	return d.lower + percent / 100 * (d.upper - d.lower)
end

local function controlToPercent (control)
	local d = control:desc ()
	return 100 * (control:get_value () - d.lower) / (d.upper - d.lower)
end

local function showControls (proc, when)
	for i, control in ipairs (controls (proc)) do
		say ("control %s %s = %.2f %%", names[i], when, controlToPercent (control))
	end
end

-- The defaults Ardour took from the plug-in (for LV2, the properties' lv2:default).
local function showDefaults (proc)
	for i, control in ipairs (controls (proc)) do
		local d = control:desc ()
		say ("control %s default = %.2f %%", names[i], 100 * (d.normal - d.lower) / (d.upper - d.lower))
	end
end

local function applySettings (proc)
	local values = {}
	for v in string.gmatch (settingsText or "", "[^,]+") do values[#values + 1] = tonumber (v) end
	if #values ~= 4 then fail ("SETTINGS needs four percentages, got '%s'", tostring (settingsText)) end
	for i, control in ipairs (controls (proc)) do
		control:set_value (percentToControl (control, values[i]), PBD.GroupControlDisposition.NoGroup)
	end
end

local function sorvaneOn (track)
	local proc = track:nth_plugin (1)
	if proc:isnil () or not string.find (proc:display_name (), "Sorvane") then fail ("no Sorvane after the test signal") end
	return proc
end

local exported = false

local function export (name, seconds)
	exported = true
	local e = Session:simple_export ()
	e:set_name (name)
	e:set_folder (out)
	e:set_range (0, seconds * rate)
	if not e:set_preset (presetId) then fail ("our export preset is not installed") end
	local started = now ()
	if not e:run_export () then fail ("the export of %s failed", name) end
	say ("exported %s.wav (%d s) in %.2f s", name, seconds, now () - started)
end

local function save ()
	if Session:save_state ("", false, false, false, false, false) ~= 0 then fail ("could not save the session") end
end

local function open (name)
	local started = now ()
	if load_session (folder .. "/" .. name, name) == nil then fail ("could not reopen %s", name) end
	say ("reopened %s in %.2f s", name, now () - started)
end

local function create (name)
	if create_session (folder .. "/" .. name, name, rate) == nil then fail ("could not create a session in %s", folder) end
end

local function firstTrack ()
	for route in Session:get_tracks ():iter () do return route end
	fail ("the session has no track")
end

startEngine ()

if step == "list" then
	local count = 0
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if string.find (p.name, "Sorvane", 1, true) and p.type ~= ARDOUR.PluginType.Lua then
			say ("listed %s by %s as %s, category %s", p.name, p.creator, typeName (p.type), p.category)
			count = count + 1
		end
	end
	say ("listed %d", count)

elseif step == "create" or step == "mono-create" then
	local mono = step == "mono-create"
	create ("check")
	local track = addTracks (mono and 1 or 2, 1, "Signal")[1]
	local proc = addPlugin (track, findPlugin (format))
	local insert = proc:to_insert ()
	say ("on a %d-channel track Ardour feeds the plug-in %d channel(s) (%d instance(s) of %d in, %d out) and takes %d out",
	     track:n_inputs ():n_audio (), insert:input_streams ():n_audio (), insert:get_count (),
	     insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio (),
	     insert:output_streams ():n_audio ())
	showDefaults (proc)
	showControls (proc, "on insert")
	applySettings (proc)
	showControls (proc, "after setting")
	-- An LV2 property reaches the plug-in as a message in its next processing cycle, and a
	-- deactivated plug-in has none: let the engine run a little first.
	ARDOUR.LuaAPI.usleep (300000)
	proc:deactivate ()
	save ()
	export ("dry", exportSeconds)

elseif step == "wet" or step == "mono-wet" then
	open ("check")
	local proc = sorvaneOn (firstTrack ())
	proc:activate ()
	save ()
	export ("wet", exportSeconds)

elseif step == "reopen" then
	open ("check")
	local proc = sorvaneOn (firstTrack ())
	showControls (proc, "after reopening")
	export ("reopen", exportSeconds)

elseif step == "automate" then
	open ("check")
	local proc = sorvaneOn (firstTrack ())
	local mix = controls (proc)[4]
	local list = mix:alist ():list ()
	list:clear_list ()
	-- A step: with discrete interpolation a point's value holds until the next point.
	list:set_interpolation (Evoral.InterpolationStyle.Discrete)
	list:add (Temporal.timepos_t (0), percentToControl (mix, 100), false, false)
	list:add (Temporal.timepos_t (automationAt), percentToControl (mix, 0), false, false)
	mix:set_automation_state (ARDOUR.AutoState.Play)
	for event in list:events ():iter () do
		say ("Mix lane point at sample %s: %.2f %%", event.when:samples (), 100 * (event.value - mix:desc ().lower) / (mix:desc ().upper - mix:desc ().lower))
	end
	export ("auto", exportSeconds)

elseif step == "scale-create" then
	local started = now ()
	create ("scale")
	local info = findPlugin (format)
	for _, track in ipairs (addTracks (2, 32, "T")) do
		addPlugin (track, info)
	end
	save ()
	say ("created 32 tracks with %s (%s) and saved in %.2f s", info.name, typeName (info.type), now () - started)

elseif step == "scale-export" then
	open ("scale")
	local count = 0
	for route in Session:get_tracks ():iter () do
		if not route:nth_plugin (1):isnil () then count = count + 1 end
	end
	say ("%d tracks came back with their plug-in", count)
	export ("scale", 10)

else
	fail ("unknown step '%s'", tostring (step))
end

-- Everything a step does is saved or exported by now. Ardour 7's tool still crashes now and then
-- while closing a session after an export (with its own plug-ins too): check-ardour.sh counts it.
-- After an export Ardour's disk thread still carries out the export's final locate; Ardour 8
-- destroys a session's I/O task list before it stops that thread, which then crashes on it
-- (with its own ACE EQ as with Sorvane). Letting it finish first avoids most of those crashes.
say ("done %s", step)
if exported then ARDOUR.LuaAPI.usleep (2000000) end
close_session ()
