import { describe, expect, it } from 'vitest';
import { baselineText, constructKitLabel, percussionText } from '../src/features/generate/modelText';

describe('the generate view names a model only when one is connected', () => {
  it.each([
    [true, 'Construct Kit with Your Model', 'Your model is asked to pick', 'your model is asked to cover'],
    [false, 'Construct Kit by Rule', 'The rules pick', 'the rules cover'],
  ])('connected %s', (byModel, label, baseline, percussion) => {
    expect(constructKitLabel(byModel)).toBe(label);
    expect(baselineText(byModel)).toContain(baseline);
    expect(percussionText(byModel)).toContain(percussion);
    for (const text of [label, baselineText(byModel), percussionText(byModel)]) expect(text).not.toMatch(/\bAI\b/);
  });
});
