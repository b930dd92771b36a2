-- nvim-dap configuration for Quillon: put it in your init.lua (or require it).
local dap = require('dap')

-- quillon-run speaks the Debug Adapter Protocol on standard input and output.
dap.adapters.quillon = {
  type = 'executable',
  command = 'quillon-run',
  args = { '--dap' },
}

-- Or connect to the desktop emulator started with `quillon --dap 4711 game.bin`:
dap.adapters.quillon_window = {
  type = 'server',
  host = '127.0.0.1',
  port = 4711,
}

dap.configurations.c = {
  {
    type = 'quillon',
    request = 'launch',
    name = 'Quillon: debug the cartridge',
    -- The cartridge and what the linker wrote beside it (cl65 -g ... -Ln game.lbl
    -- -Wl --dbgfile,game.dbg -o game.bin game.c).
    program = '${workspaceFolder}/game.bin',
    dbgfile = '${workspaceFolder}/game.dbg',
    labels = '${workspaceFolder}/game.lbl',
    stopOnEntry = false,
  },
}
dap.configurations.asm = dap.configurations.c
