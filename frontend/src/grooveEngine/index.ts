// Grooves, the groove reader and the step sequencer.
export * from './grooves';
export * from './customGrooves';
export { StepSequencer, type StepChange, type TriggerPad } from './stepSequencer';
