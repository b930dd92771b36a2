// AVI recording of a whole run (-d).
#pragma once

int aviOpen();
void aviWriteVideoFrame();
void aviWriteAudioChunk();
void aviFinish();
void aviFail();
bool aviIsOpen();
