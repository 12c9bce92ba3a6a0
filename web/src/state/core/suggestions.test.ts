import { beforeEach, describe, expect, it } from "vitest";
import { resetPage } from "../../test_support";
import { artistPicture, setArtistPicture } from "./suggestions";

beforeEach(resetPage);

describe("performer pictures", () => {
  it("pictures suggested performers by exact name and stored ones by any case", () => {
    expect(artistPicture("Lumen Harbor")).toBe("/art/a0.png");
    expect(artistPicture("lumen harbor")).toBe("/mark.svg");
    setArtistPicture("Some Band", "https://img.test/band.jpg");
    expect(artistPicture("SOME BAND")).toBe("https://img.test/band.jpg");
    expect(artistPicture("Nobody Known")).toBe("/mark.svg");
  });
});
