// The audio preview engine and its playing tables.
export * from './profiles';
export { AudioPreviewEngine, audioPreviewEngine, cutoffFor, SUSPENDED_MESSAGE } from './audioPreviewEngine';
