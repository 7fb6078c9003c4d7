// Host of the cover-crop picker, mounted once beside the studio. The picker
// itself joins with the artwork tools; until then nothing is drawn.
export function CoverCropPickerHost() {
  return null;
}
