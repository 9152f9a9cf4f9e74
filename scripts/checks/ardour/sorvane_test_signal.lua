ardour {
	["type"]    = "dsp",
	name        = "Sorvane Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Keltrid",
	description = [[Replaces its input with a test signal that is a function of the transport position alone, so every export of the same range carries the same audio. Silent while the transport stands.]]
}

-- Half a second of signal, repeated: tones at 60, 250 and 500 Hz that drive Sorvane's band
-- detectors, a swell on the low one and a fixed noise. Whole-numbered frequencies make the table
-- loop without a seam at 48 kHz; the second channel reads it a quarter of a period later.

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local period = 0
local table_mem = nil

function dsp_init (rate)
	period = math.floor (rate / 2)
	table_mem = ARDOUR.DSP.DspShm (2 * period)
	local t = table_mem:to_float (0):array ()
	local seed = 22222
	for i = 0, period - 1 do
		local x = i / rate
		seed = (seed * 1103515245 + 12345) % 2147483648
		local noise = seed / 2147483648 - 0.5
		local swell = 0.5 - 0.5 * math.cos (2 * math.pi * 2 * x)
		local v = 0.35 * swell * math.sin (2 * math.pi * 60 * x)
			+ 0.20 * math.sin (2 * math.pi * 250 * x)
			+ 0.15 * math.sin (2 * math.pi * 500 * x)
			+ 0.10 * noise
		-- twice in a row, so that any block up to a period long is one straight copy
		t[1 + i] = v
		t[1 + period + i] = v
	end
end

function dsp_run (ins, outs, n_samples)
	if not Session:transport_rolling () or n_samples > period then
		for c = 1, #outs do
			ARDOUR.DSP.memset (outs[c], 0, n_samples)
		end
		return
	end
	local pos = Session:transport_sample ()
	for c = 1, #outs do
		local offset = (pos + (c - 1) * math.floor (period / 4)) % period
		ARDOUR.DSP.copy_vector (outs[c], table_mem:to_float (offset), n_samples)
	end
end
