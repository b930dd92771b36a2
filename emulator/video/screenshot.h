// PNG screenshots (F5).
#pragma once

void saveScreenshot();
