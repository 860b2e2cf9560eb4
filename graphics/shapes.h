// Lines, outlines and filled boxes for the overlays, drawn as the device's pre-transformed,
// coloured vertices with alpha blending on, so a colour with alpha below 0xFF is translucent.
// Called by the overlay inside Graphics::Render, between BeginShapes and EndShapes.
#pragma once

#include "platform/d3dx9.h"

// Switch the device to coloured vertices with alpha blending, and back to how Init left it.
void BeginShapes();
void EndShapes();

void DrawLine(float x0, float y0, float x1, float y1, D3DCOLOR colour);
void DrawRectangle(float left, float top, float right, float bottom, D3DCOLOR colour);
void FillRectangle(float left, float top, float right, float bottom, D3DCOLOR colour);
void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, D3DCOLOR colour);
void DrawCircle(float cx, float cy, float radius, D3DCOLOR colour);
// A line from (x0, y0) to (x1, y1) with a filled head at (x1, y1).
void DrawArrow(float x0, float y0, float x1, float y1, D3DCOLOR colour);
