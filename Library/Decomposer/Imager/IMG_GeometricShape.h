// The operation table at the start of every Imager shape.  A shape is made
// for one drawing command, asked to paint itself and destroyed at once.
#pragma once

struct IMG_GeometricShape;
struct IMG_PageManagerInterface;
struct IMG_GraphicsContext;
struct IMG_TagFilter2Bit;
struct IMG_Path;
struct IMG_JobContext;

struct IMG_GeometricShapeOps {
  // Frees what the shape owns, then the shape; 0.
  int (*destroy)(IMG_GeometricShape* shape);
  // Paints the shape through the context's matrix as one drawing object.
  int (*fill)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
              IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
  // Paints the shape whose coordinates are device pixels already.
  int (*fillDevice)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_GraphicsContext* gc);
  int (*stroke)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
  // Adds the shape's outline to the path (through the matrix when transform is 1).
  int (*appendToPath)(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                      int transform);
};

// Every shape record starts with its operations and its job context.
struct IMG_GeometricShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
};
